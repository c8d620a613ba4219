#pragma once

#include "app/presentation/serverpingstate.h"
#include "engine/latencyprobes.h"
#include "engine/probestop.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace corvane {

// Runs the "check ping" of one category of the server list: all its servers are measured
// together and each gets `ok` or `fail` as its result arrives. One check at a time, whatever its
// category. Screens see it through ServerListView.
class ServerPingCubit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(corvane::ServerPingState state READ state NOTIFY stateChanged)

public:
    // Measures a group of links (the tunnel service's group probe): tells each link's start and
    // delay (negative: no answer) through the observer, and ends when every link is told or
    // `stop` fired.
    using GroupProbe
        = std::function<QCoro::Task<>(QStringList configUrls, ProbeObserver observer, std::shared_ptr<ProbeStop> stop)>;
    // The delay of one request through one link, negative when the server did not answer.
    using Probe = std::function<QCoro::Task<int>(QString configUrl)>;

    explicit ServerPingCubit(GroupProbe probe, QObject *parent = nullptr);
    // Every server of a check through `probe`, all at once.
    explicit ServerPingCubit(Probe probe, QObject *parent = nullptr);

    const ServerPingState &state() const { return state_; }

    // Measures `servers` and finishes when all have their result or the check was stopped. Does
    // nothing while another check runs or for an empty list. Results of other servers are kept.
    QCoro::Task<> checkCategory(QString category, QList<Server> servers);
    // Ends the running check at once (its page went away): its probes stop, servers without a
    // result go back to `unknown`, and the check is over.
    void stopCheck();
    // Drops the server's result (after it was deleted or edited).
    void forget(const QString &serverId);
    // Back to no results and no check (before the list is refreshed).
    void reset();

    // After close the state no longer changes, and a running check is stopped.
    void close();
    bool isClosed() const { return closed_; }

Q_SIGNALS:
    void stateChanged(const corvane::ServerPingState &state);

private:
    void emitState(const ServerPingState &next);
    // Results that arrive close together reach the screen as one change.
    void note(const QString &serverId, PingStatus status);
    void flush();

    GroupProbe probe_;
    ServerPingState state_;
    std::shared_ptr<ProbeStop> running_;
    QHash<QString, PingStatus> pending_;
    QTimer flushTimer_;
    bool closed_ = false;
};

} // namespace corvane
