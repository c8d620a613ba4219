/*
 * Holds the outcome of choosing the fastest server as a status plus an optional server. The two
 * factories are the way in, since the constructor is private: success() always brings a server,
 * failure() never does. The status then decides both the log text and the message for the user.
 */
#include "app/data/fastestserverresolution.h"

#include "app/text/stringstable.h"

#include <cassert>

namespace corvane {

QString fastestResolveStatusText(FastestResolveStatus status)
{
    const char *name = "success";
    switch (status) {
    case FastestResolveStatus::success:
        break;
    case FastestResolveStatus::priorityUnavailable:
        name = "priorityUnavailable";
        break;
    case FastestResolveStatus::noServers:
        name = "noServers";
        break;
    case FastestResolveStatus::noRegularServers:
        name = "noRegularServers";
        break;
    }
    return QStringLiteral("FastestResolveStatus.") + QLatin1String(name);
}

FastestServerResolution::FastestServerResolution(FastestResolveStatus status, std::optional<Server> server)
    : status_(status)
    , server_(std::move(server))
{ }

FastestServerResolution FastestServerResolution::success(Server server)
{
    return FastestServerResolution(FastestResolveStatus::success, std::move(server));
}

FastestServerResolution FastestServerResolution::failure(FastestResolveStatus status)
{
    // The assertion vanishes in release builds, so callers must keep to this rule themselves.
    assert(status != FastestResolveStatus::success);
    return FastestServerResolution(status, std::nullopt);
}

std::optional<QString> FastestServerResolution::message() const
{
    switch (status_) {
    case FastestResolveStatus::success:
        return std::nullopt;
    case FastestResolveStatus::priorityUnavailable:
        return S::priorityNetworkIssue();
    case FastestResolveStatus::noServers:
        return S::addKeyFirst();
    case FastestResolveStatus::noRegularServers:
        return S::noRegularServersForFastest();
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new status lacks a case.
    return std::nullopt;
}

} // namespace corvane
