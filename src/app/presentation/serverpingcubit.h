#pragma once

#include "app/presentation/serverpingstate.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace corvane {

// Runs the "check ping" of one category of the server list: the servers are probed one after
// another and each gets `ok` or `fail`. One check at a time, whatever its category; probes never
// overlap. Screens see it through ServerListView.
class ServerPingCubit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(corvane::ServerPingState state READ state NOTIFY stateChanged)

public:
    // The delay of one request through the server's link in milliseconds, negative when the
    // server did not answer. The tunnel service's probe bounds each call.
    using Probe = std::function<QCoro::Task<int>(QString configUrl)>;

    explicit ServerPingCubit(Probe probe, QObject *parent = nullptr);

    const ServerPingState &state() const { return state_; }

    // Probes `servers` in list order and finishes when all have been probed. Does nothing while
    // another check runs or for an empty list. Results of other servers are kept.
    QCoro::Task<> checkCategory(QString category, QList<Server> servers);
    // Drops the server's result (after it was deleted or edited).
    void forget(const QString &serverId);
    // Back to no results and no check (before the list is refreshed).
    void reset();

    // After close the state no longer changes; a running check stops after its current probe.
    void close();
    bool isClosed() const { return closed_; }

Q_SIGNALS:
    void stateChanged(const corvane::ServerPingState &state);

private:
    void emitState(const ServerPingState &next);
    // The current results with one server's status changed.
    QHash<QString, PingStatus> withStatus(const QString &serverId, PingStatus status) const;

    Probe probe_;
    ServerPingState state_;
    bool closed_ = false;
};

} // namespace corvane
