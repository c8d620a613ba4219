/*
 * Counts the answering servers of a list and makes changed copies of the ping state, leaving the
 * original as it was.
 */
#include "app/presentation/serverpingstate.h"

namespace corvane {

ServerPingState::ServerPingState(QHash<QString, PingStatus> byId, std::optional<QString> checkingCategory)
    : byId_(std::move(byId))
    , checkingCategory_(std::move(checkingCategory))
{ }

int ServerPingState::availableAmong(const QList<Server> &servers) const
{
    int available = 0;
    for (const Server &server : servers)
        if (statusFor(server.id()) == PingStatus::ok)
            ++available;
    return available;
}

ServerPingState ServerPingState::copyWith(const Changes &changes) const
{
    // A given byId replaces the old results whole; nothing is merged, so the caller passes the
    // complete hash.
    return ServerPingState(changes.byId.value_or(byId_), changes.checkingCategory.applyTo(checkingCategory_));
}

} // namespace corvane
