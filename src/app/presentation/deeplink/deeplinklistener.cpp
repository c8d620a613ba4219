/*
 * Turns deep-link signals into coroutines started with fireAndForget, one path for imports and one
 * for toggles. Both need appear() to have found the dependencies and act only while on screen. A
 * link heard live carries an event number, which several listeners may hear; claim() decides which
 * one acts. An import claims before its first await, a toggle only at its last step, so it checks
 * again after each wait.
 */
#include "app/presentation/deeplink/deeplinklistener.h"

#include "app/blocs/vpnbloc.h"
#include "app/presentation/deeplink/deeplinkactions.h"
#include "app/presentation/viewbridge.h"
#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/services/deeplink/deeplinkservice.h"
#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

bool isBusy(const VpnState &state)
{
    return state.isConnecting() || state.isDisconnecting();
}

// True when `vpn` reaches a state without a connect or disconnect under way within `limit`.
QCoro::Task<bool> waitUntilIdle(std::shared_ptr<VpnBloc> vpn, std::chrono::milliseconds limit)
{
    // Declared before the timer, so the timer goes first and its connection ends while the flag
    // still exists. Call this only in a busy state: it sees changes, so a state that is already
    // idle and stays so would run to the limit and give false.
    bool settled = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Settling restarts the timer at zero, so one await covers both ways out.
    QObject::connect(vpn.get(), &VpnBloc::stateChanged, &timer, [&settled, &timer](const VpnState &state) {
        if (!settled && !isBusy(state)) {
            settled = true;
            // With a limit of 6000 ms and an idle state after 1500, the restart fires on the next
            // turn of the event loop rather than 4500 ms later.
            timer.start(0);
        }
    });
    timer.start(limit);
    co_await timer;
    co_return settled;
}

} // namespace

DeeplinkListener::DeeplinkListener(QObject *parent)
    : QObject(parent)
{ }

DeeplinkListener::DeeplinkListener(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{ }

DeeplinkListener::~DeeplinkListener()
{
    disappear();
}

void DeeplinkListener::appear()
{
    // A second appear() would connect twice and handle each link twice.
    if (onScreen_)
        return;
    if (!deps_) {
        Dependencies deps;
        deps.deeplinks = optionalServiceForView<DeeplinkService>();
        deps.vpn = optionalServiceForView<VpnBloc>();
        deps.navigator = optionalServiceForView<AppNavigator>();
        deps.actions = optionalServiceForView<DeeplinkActions>();
        // One missing service leaves `deps_` empty, so the next appear() looks them up again.
        if (!deps.deeplinks || !deps.vpn || !deps.navigator || !deps.actions) {
            // Only when start-up could not register the deep-link services; the screen works without.
            logger().warning(lc::deeplinkTagged, QStringLiteral("Listener inactive"));
            return;
        }
        deps_ = std::move(deps);
    }
    // Set before the pending links are taken, because importAddress() starts running inside the
    // call and returns at once when off screen.
    onScreen_ = true;
    DeeplinkService *deeplinks = deps_->deeplinks.get();
    configureConnection_ = connect(deeplinks, &DeeplinkService::configureUrlReceived, this,
        [this](const QString &url, quint64 event) { fireAndForget(importAddress(url, event)); });
    toggleConnection_ = connect(deeplinks, &DeeplinkService::toggleRequested, this,
        [this](quint64 event) { fireAndForget(toggleAfterBootSync(event)); });

    // Pending links are passed on without an event, so claim() lets them through.
    if (const std::optional<QString> pending = deeplinks->takeLatestConfigureUrl())
        fireAndForget(importAddress(*pending));
    if (deeplinks->takePendingToggle())
        fireAndForget(toggleAfterBootSync());
}

void DeeplinkListener::disappear()
{
    // Work under way is not cancelled: a running import still shows its outcome, while a waiting
    // toggle ends in toggle() on this flag.
    onScreen_ = false;
    disconnect(configureConnection_);
    disconnect(toggleConnection_);
}

QCoro::Task<> DeeplinkListener::importAddress(QString address, std::optional<quint64> event)
{
    // One import at a time; an address arriving meanwhile is dropped, not queued.
    if (!onScreen_ || importing_ || !deps_ || deps_->actions->isImporting())
        co_return;
    address = address.trimmed();
    // The claim comes last, so a listener that is busy, off screen or given a blank address leaves
    // the event to another.
    if (address.isEmpty() || !claim(event))
        co_return;

    setImporting(true);
    // The copy keeps the services alive for the coroutine if the listener is destroyed during the
    // await.
    const Dependencies deps = *deps_;
    deps.navigator->closeModals();

    QPointer<DeeplinkListener> self(this);
    QString message;
    try {
        const SubscriptionFetchResult result = co_await deps.actions->importSubscription(address);
        if (!result.isSuccess()) {
            message = result.message().value_or(S::keyFetchFailed());
        } else {
            // A success without a subscription counts as 0; 0 and 1 give the singular text, 2 or
            // more the plural.
            const qsizetype count = result.subscription() ? result.subscription()->servers().size() : 0;
            message = count < 2 ? S::serverAdded() : S::serversAdded();
        }
    } catch (...) {
        logger().error(lc::deeplink, QStringLiteral("Deeplink subscription import failed"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
        // Turning the exception into a message lets the code below run, so `importing_` is reset
        // after a failure too.
        message = S::keySaveFailed();
    }
    if (!self)
        co_return;
    showMessage(message);
    setImporting(false);
}

QCoro::Task<> DeeplinkListener::toggleAfterBootSync(std::optional<quint64> event)
{
    if (!deps_)
        co_return;
    const Dependencies deps = *deps_;
    QPointer<DeeplinkListener> self(this);
    co_await deps.actions->syncStatus();
    if (!self || !stillOpen(event))
        co_return;
    // Read only after the sync, as the sync may have taken time in which the state moved.
    if (isBusy(deps.vpn->state())) {
        const bool settled = co_await waitUntilIdle(deps.vpn, deps.settleLimit);
        // Another listener that heard the same link has acted on it meanwhile.
        if (!self || !stillOpen(event))
            co_return;
        if (!settled) {
            logger().warning(lc::deeplinkTagged, QStringLiteral("Toggle skipped: boot sync timed out"));
            co_return;
        }
    }
    toggle(event);
}

void DeeplinkListener::toggle(std::optional<quint64> event)
{
    if (!onScreen_ || !deps_)
        return;
    const VpnState state = deps_->vpn->state();
    // The busy check precedes the claim, so a toggle refused here does not use up its event.
    if (isBusy(state) || !claim(event))
        return;
    if (state.isConnected()) {
        deps_->vpn->add(DisconnectingStarted {});
        fireAndForget(deps_->actions->disconnect());
    } else if (!deps_->actions->isGated()) {
        deps_->vpn->add(ConnectingStarted {});
        fireAndForget(deps_->actions->connect());
    } else {
        showMessage(S::keyFetchFailed());
    }
}

void DeeplinkListener::setImporting(bool importing)
{
    if (importing_ == importing)
        return;
    // Stored before the signal, so handlers that read the property see the new value.
    importing_ = importing;
    Q_EMIT importingChanged();
}

bool DeeplinkListener::stillOpen(const std::optional<quint64> &event) const
{
    // This only asks; the event stays free for others until claim() takes it.
    return !event || (deps_ && deps_->deeplinks && deps_->deeplinks->isUnclaimed(*event));
}

bool DeeplinkListener::claim(const std::optional<quint64> &event)
{
    return !event || (deps_ && deps_->deeplinks && deps_->deeplinks->claim(*event));
}

void DeeplinkListener::showMessage(const QString &text)
{
    // Callers must have checked `deps_`, which is dereferenced here unguarded.
    deps_->navigator->hideCurrentMessage();
    deps_->navigator->showMessage(text);
}

} // namespace corvane
