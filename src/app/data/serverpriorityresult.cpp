/*
 * Builds the result values of a priority request through three factories and names their statuses
 * for the log.
 */
#include "app/data/serverpriorityresult.h"

namespace corvane {

QString serverPriorityStatusText(ServerPriorityStatus status)
{
    const char *name = "success";
    switch (status) {
    case ServerPriorityStatus::success:
        break;
    case ServerPriorityStatus::networkError:
        name = "networkError";
        break;
    case ServerPriorityStatus::invalidResponse:
        name = "invalidResponse";
        break;
    }
    return QStringLiteral("ServerPriorityStatus.") + QLatin1String(name);
}

// Private, so that new values come from the factories below: the two failures pass an empty list,
// which keeps the rule that hosts come only with success. An empty list given to success() is not
// refused here.
ServerPriorityResult::ServerPriorityResult(ServerPriorityStatus status, QStringList hosts)
    : status_(status)
    , hosts_(std::move(hosts))
{ }

ServerPriorityResult ServerPriorityResult::success(QStringList hosts)
{
    return ServerPriorityResult(ServerPriorityStatus::success, std::move(hosts));
}

ServerPriorityResult ServerPriorityResult::networkError()
{
    return ServerPriorityResult(ServerPriorityStatus::networkError, {});
}

ServerPriorityResult ServerPriorityResult::invalidResponse()
{
    return ServerPriorityResult(ServerPriorityStatus::invalidResponse, {});
}

} // namespace corvane
