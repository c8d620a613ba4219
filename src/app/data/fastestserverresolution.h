#pragma once

#include "app/data/server.h"

#include <QString>

#include <optional>

namespace corvane {

enum class FastestResolveStatus { success, priorityUnavailable, noServers, noRegularServers };

// The status as log lines name it: "FastestResolveStatus.noServers".
QString fastestResolveStatusText(FastestResolveStatus status);

// Which server "Fastest" stands for, or why there is none. An immutable value.
class FastestServerResolution
{
public:
    static FastestServerResolution success(Server server);
    // Any status but `success`.
    static FastestServerResolution failure(FastestResolveStatus status);

    FastestResolveStatus status() const { return status_; }
    bool isSuccess() const { return status_ == FastestResolveStatus::success; }
    // Only for `success`.
    const std::optional<Server> &server() const { return server_; }
    // What the user is told when there is no server, in the current language; none for `success`.
    std::optional<QString> message() const;

private:
    FastestServerResolution(FastestResolveStatus status, std::optional<Server> server);

    FastestResolveStatus status_;
    std::optional<Server> server_;
};

} // namespace corvane
