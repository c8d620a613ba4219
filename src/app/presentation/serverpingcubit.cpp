/*
 * Checks the servers of one category one after another and publishes each step as a new state.
 * checkingCategory in that state doubles as the lock: a second check is refused while it is set,
 * and the end of the loop clears it. State changes go through emitState.
 */
#include "app/presentation/serverpingcubit.h"

#include "base/logservice.h"

#include <QPointer>

namespace corvane {

ServerPingCubit::ServerPingCubit(Probe probe, QObject *parent)
    : QObject(parent)
    , probe_(std::move(probe))
{ }

QCoro::Task<> ServerPingCubit::checkCategory(QString category, QList<Server> servers)
{
    if (closed_ || state_.checkingCategory() || servers.isEmpty())
        co_return;

    // Clears old results of this category and keeps those of the others. Results and category go
    // out in one state, so listeners get a single signal.
    QHash<QString, PingStatus> reset = state_.byId();
    for (const Server &server : servers)
        reset.insert(server.id(), PingStatus::unknown);
    emitState(ServerPingState(reset, category));

    // The cubit may be closed or destroyed while a probe runs.
    QPointer<ServerPingCubit> self(this);
    for (const Server &server : servers) {
        if (!self || self->closed_)
            co_return;
        emitState(state_.copyWith({ .byId = withStatus(server.id(), PingStatus::checking) }));

        // A probe that throws leaves -1 here, which counts as a failure below; 0 or more counts as
        // ok.
        int delay = -1;
        try {
            delay = co_await probe_(server.configUrl());
        } catch (...) {
            // A probe that raises must not leave the check running for ever.
            logger().warning(
                lc::pingProbe, QStringLiteral("ping check failed for a server"), ErrorInfo::fromCurrentException());
        }
        // Tested again after the wait, before state_ is touched.
        if (!self || self->closed_)
            co_return;
        emitState(state_.copyWith({ .byId = withStatus(server.id(), delay < 0 ? PingStatus::fail : PingStatus::ok) }));
    }
    emitState(state_.copyWith({ .checkingCategory = clear }));
}

void ServerPingCubit::forget(const QString &serverId)
{
    QHash<QString, PingStatus> byId = state_.byId();
    byId.remove(serverId);
    emitState(state_.copyWith({ .byId = byId }));
}

void ServerPingCubit::reset()
{
    emitState(ServerPingState());
}

void ServerPingCubit::close()
{
    // A running probe is not cancelled; the check stops when it returns.
    closed_ = true;
}

void ServerPingCubit::emitState(const ServerPingState &next)
{
    if (closed_ || next == state_)
        return;
    // Stored before the signal, because listeners such as ServerListView read state() instead of
    // the argument.
    state_ = next;
    Q_EMIT stateChanged(state_);
}

QHash<QString, PingStatus> ServerPingCubit::withStatus(const QString &serverId, PingStatus status) const
{
    QHash<QString, PingStatus> byId = state_.byId();
    byId.insert(serverId, status);
    return byId;
}

} // namespace corvane
