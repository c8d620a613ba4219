#pragma once

#include "app/data/serverpriorityresult.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class ApiClient;

// Asks the subscription service's operator for its ordered list of priority hosts
// (GET <base>/v1/servers/priority, a JSON array of host names).
class ServerPriorityRepository
{
public:
    struct Options
    {
        // The full address of the endpoint.
        QUrl endpoint = defaultEndpoint();
        std::chrono::milliseconds sendTimeout { 10000 };
        std::chrono::milliseconds receiveTimeout { 10000 };
    };

    explicit ServerPriorityRepository(std::shared_ptr<ApiClient> api);
    ServerPriorityRepository(std::shared_ptr<ApiClient> api, Options options);

    // Never raises: every failure becomes a status and is logged.
    QCoro::Task<ServerPriorityResult> fetchPriorityHosts();

    const QUrl &endpoint() const { return options_.endpoint; }

    // "https://" + the build's priority host + the path, or the base address in
    // CORVANE_PRIORITY_BASE_URL when that is an https address or plain http to a loopback host.
    static QUrl defaultEndpoint();
    // The endpoint under `base` (scheme, host, port and an optional path prefix), or none when the
    // base is neither https nor http to a loopback host.
    static std::optional<QUrl> endpointUnder(const QString &base);

private:
    // The trimmed hosts, or none unless the body is a JSON array of non-blank strings.
    static std::optional<QStringList> parseHostList(const QByteArray &body);

    std::shared_ptr<ApiClient> api_;
    Options options_;
};

} // namespace corvane
