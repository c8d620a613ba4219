#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

enum class ServerPriorityStatus { success, networkError, invalidResponse };

// The status as log lines name it: "ServerPriorityStatus.networkError".
QString serverPriorityStatusText(ServerPriorityStatus status);

// The outcome of asking for the priority hosts. An immutable value; `hosts` is empty unless the
// status is `success`.
class ServerPriorityResult
{
public:
    static ServerPriorityResult success(QStringList hosts);
    static ServerPriorityResult networkError();
    static ServerPriorityResult invalidResponse();

    ServerPriorityStatus status() const { return status_; }
    bool isSuccess() const { return status_ == ServerPriorityStatus::success; }
    const QStringList &hosts() const { return hosts_; }

    bool operator==(const ServerPriorityResult &) const = default;

private:
    ServerPriorityResult(ServerPriorityStatus status, QStringList hosts);

    ServerPriorityStatus status_;
    QStringList hosts_;
};

} // namespace corvane
