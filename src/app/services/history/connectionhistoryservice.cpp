/*
 * Turns the states of one VpnBloc into stored sessions and attempt notes. Each state goes through
 * handle(), which first lets trackAttempt() notice the end of a connecting phase and then opens or
 * closes the connected period held in connectedSince_. Closing a period starts finish(), which
 * builds the session and writes it without holding up the handling of states.
 */
#include "app/services/history/connectionhistoryservice.h"

#include "app/blocs/vpnbloc.h"
#include "base/async.h"
#include "app/data/connectionhistoryrepository.h"
#include "app/services/history/usagestatsrepository.h"
#include "base/logservice.h"

#include <QPointer>

namespace corvane {

ConnectionHistoryService::ConnectionHistoryService(std::shared_ptr<ConnectionHistoryRepository> repository,
    std::shared_ptr<UsageStatsRepository> usageStats, Clock clock, QObject *parent)
    : QObject(parent)
    , repository_(std::move(repository))
    , usageStats_(std::move(usageStats))
    , clock_(std::move(clock))
{ }

void ConnectionHistoryService::start(std::shared_ptr<VpnBloc> bloc)
{
    if (isStarted() || !bloc)
        return;
    bloc_ = std::move(bloc);
    // A tunnel that is already up starts its session here, not at its next state change.
    handle(bloc_->state());
    subscription_ = connect(bloc_.get(), &VpnBloc::stateChanged, this, &ConnectionHistoryService::handle);
}

void ConnectionHistoryService::handle(const VpnState &state)
{
    trackAttempt(state);
    if (state.linkState() == VpnLinkState::connected) {
        // Repeated connected states keep the first time.
        if (!connectedSince_)
            connectedSince_ = clock_();
    } else if (connectedSince_) {
        const QDateTime startedAt = *connectedSince_;
        // Cleared before the write, so further states that are not connected find no period to
        // close.
        connectedSince_.reset();
        fireAndForget(finish(startedAt));
    }
}

void ConnectionHistoryService::trackAttempt(const VpnState &state)
{
    if (state.isConnecting()) {
        // Several connecting states in a row still give one note, made at the first state that is
        // not connecting.
        attemptPending_ = true;
    } else if (attemptPending_) {
        attemptPending_ = false;
        fireAndForget(usageStats_->noteConnectionAttempt());
    }
}

QCoro::Task<> ConnectionHistoryService::finish(QDateTime startedAt)
{
    // Server and end time are read before the wait, so a new connect request during the write
    // cannot change this session.
    const QString name = currentServer_ ? currentServer_->name() : QStringLiteral("Untitled");
    const QString cc = currentServer_ ? currentServer_->countryCode() : QString();
    const auto duration = std::chrono::milliseconds(startedAt.msecsTo(clock_()));
    ConnectionSession session(name, cc, startedAt, duration);
    // The write may outlive this service: it keeps the repository alive itself, and a service
    // destroyed meanwhile announces nothing.
    QPointer<ConnectionHistoryService> self(this);
    const std::shared_ptr<ConnectionHistoryRepository> repository = repository_;
    bool storedOk = false;
    try {
        co_await repository->append(session);
        storedOk = true;
    } catch (...) {
        logger().warning(lc::history, QStringLiteral("Failed to store session"), ErrorInfo::fromCurrentException());
    }
    if (!storedOk || !self)
        co_return;
    Q_EMIT sessionStored(session);
}

} // namespace corvane
