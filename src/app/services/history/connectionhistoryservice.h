#pragma once

#include "app/blocs/vpnstate.h"
#include "app/data/connectionsession.h"
#include "app/data/server.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ConnectionHistoryRepository;
class UsageStatsRepository;
class VpnBloc;

// Writes one ConnectionSession for every period the tunnel was up. A session starts at the first
// connected state and ends at the first state after it that is not connected; it carries the
// server of the last connect request.
class ConnectionHistoryService : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the current local time; tests pass their own.
    ConnectionHistoryService(std::shared_ptr<ConnectionHistoryRepository> repository,
        std::shared_ptr<UsageStatsRepository> usageStats, Clock clock = &QDateTime::currentDateTime,
        QObject *parent = nullptr);

    // Watches this bloc: handles its current state at once, then every state it emits. Later
    // calls do nothing.
    void start(std::shared_ptr<VpnBloc> bloc);
    bool isStarted() const { return bloc_ != nullptr; }

    // The server the next session is recorded for; the tunnel service sets it on every connect.
    void setCurrentServer(std::optional<Server> server) { currentServer_ = std::move(server); }
    const std::optional<Server> &currentServer() const { return currentServer_; }

Q_SIGNALS:
    // A finished session has been stored (emitted after the store has it).
    void sessionStored(const corvane::ConnectionSession &session);

private:
    void handle(const VpnState &state);
    void trackAttempt(const VpnState &state);
    QCoro::Task<> finish(QDateTime startedAt);

    std::shared_ptr<ConnectionHistoryRepository> repository_;
    std::shared_ptr<UsageStatsRepository> usageStats_;
    Clock clock_;
    std::shared_ptr<VpnBloc> bloc_;
    QMetaObject::Connection subscription_;
    std::optional<Server> currentServer_;
    std::optional<QDateTime> connectedSince_;
    bool attemptPending_ = false;
};

} // namespace corvane
