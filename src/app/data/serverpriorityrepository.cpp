/*
 * Downloads a JSON array of host names and turns every ending, good or bad, into a
 * ServerPriorityResult. The address is settled when the Options are built, from an environment
 * override or the build's host, and fetchPriorityHosts then sends one GET to it. The body counts
 * only when the status is 200 and parseHostList accepts the whole of it. Transport errors and
 * other statuses become networkError, the rest invalidResponse.
 */
#include "app/data/serverpriorityrepository.h"

#include "base/untrustedjson.h"
#include "app/platform/http/apiclient.h"
#include "base/logservice.h"

#include <corvane/buildsettings.h>

#include <QHostAddress>
#include <QtGlobal>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

const QString kPriorityPath = QStringLiteral("/v1/servers/priority");

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// Building the default Options calls defaultEndpoint, so the environment variable is read here and
// not at each fetch.
ServerPriorityRepository::ServerPriorityRepository(std::shared_ptr<ApiClient> api)
    : ServerPriorityRepository(std::move(api), Options {})
{ }

ServerPriorityRepository::ServerPriorityRepository(std::shared_ptr<ApiClient> api, Options options)
    : api_(std::move(api))
    , options_(std::move(options))
{ }

std::optional<QUrl> ServerPriorityRepository::endpointUnder(const QString &base)
{
    QUrl url(base.trimmed(), QUrl::StrictMode);
    // The path is appended to the base, so a query, a fragment or user info has no place in it and
    // rules it out.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return std::nullopt;
    QString path = url.path();
    // Trailing slashes go first, so that "/api/" becomes "/api/v1/servers/priority" without a
    // double slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + kPriorityPath);
    return url;
}

QUrl ServerPriorityRepository::defaultEndpoint()
{
    const QString overridden = qEnvironmentVariable("CORVANE_PRIORITY_BASE_URL").trimmed();
    if (!overridden.isEmpty()) {
        if (auto url = endpointUnder(overridden))
            return *url;
        // A refused override is not fatal: the build's own host is used below.
        logger().warning(lc::priority, QStringLiteral("Ignoring CORVANE_PRIORITY_BASE_URL: only https or "
                                        "loopback http addresses are accepted"));
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(build::priorityHost));
    url.setPath(kPriorityPath);
    return url;
}

QCoro::Task<ServerPriorityResult> ServerPriorityRepository::fetchPriorityHosts()
{
    HttpRequestOptions request;
    request.sendTimeout = options_.sendTimeout;
    request.receiveTimeout = options_.receiveTimeout;
    // A list of host names; anything near this size is not one.
    request.maxBodyBytes = 1024 * 1024;
    // Bounds the whole exchange as well as its two phases: 20 seconds with the default options.
    request.totalTimeout = options_.sendTimeout + options_.receiveTimeout;
    // Every status is let through, so that the check for 200 below decides and logs the code.
    request.validateStatus = [](int) { return true; };

    try {
        const HttpResponse response = co_await api_->http().get(options_.endpoint, std::move(request));
        if (response.statusCode != 200) {
            logger().warning(lc::priority, QStringLiteral("HTTP %1 from priority API").arg(response.statusCode));
            co_return ServerPriorityResult::networkError();
        }
        std::optional<QStringList> hosts = parseHostList(response.body);
        // An empty array parses well but names no host, so it counts as an invalid response.
        if (!hosts || hosts->isEmpty())
            co_return ServerPriorityResult::invalidResponse();
        co_return ServerPriorityResult::success(std::move(*hosts));
    } catch (const HttpError &e) {
        if (e.isTransport()) {
            logger().error(lc::priority, QStringLiteral("request failed"), ErrorInfo::fromCurrentException(),
                StackTrace::current());
            co_return ServerPriorityResult::networkError();
        }
        // No return here: this branch and the catch-all below both end in the invalidResponse at
        // the bottom.
        logger().error(lc::priority, QStringLiteral("unexpected error"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    } catch (...) {
        logger().error(lc::priority, QStringLiteral("unexpected error"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    co_return ServerPriorityResult::invalidResponse();
}

std::optional<QStringList> ServerPriorityRepository::parseHostList(const QByteArray &body)
{
    const auto parsed = UntrustedJson::tryParse(std::string_view(body.constData(), size_t(body.size())));
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    const nlohmann::json &json = *parsed;
    QStringList hosts;
    for (const auto &element : json) {
        // One element that is not a string, or is blank, rejects the whole list rather than
        // shortening it. Order and duplicates are kept as sent.
        if (!element.is_string())
            return std::nullopt;
        QString host = QString::fromStdString(element.get<std::string>()).trimmed();
        if (host.isEmpty())
            return std::nullopt;
        hosts.append(std::move(host));
    }
    return hosts;
}

} // namespace corvane
