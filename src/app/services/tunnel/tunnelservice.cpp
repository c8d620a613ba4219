/*
 * Runs connects, disconnects and delay probes as coroutines over one shared engine. A connect
 * passes from connect() to runConnect(), which settles the server, the parsed key, the password
 * and the rule-set tags before the engine is called. The outcome comes back separately, through
 * onDesktopStatusChanged(), which feeds VpnBloc, the loss message and the connection-time text.
 * operationSeq_ and the single fallbackTimer_ are shared by both directions: each request takes a
 * new number, and a timer acts only for the number it was armed with. Exceptions from the engine,
 * the stores and the resolver are caught in the coroutines here and turned into log lines,
 * messages, finishing events or a result of -1.
 */
#include "app/services/tunnel/tunnelservice.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "base/async.h"
#include "app/data/routingcategories.h"
#include "app/text/stringstable.h"
#include "app/data/coreversion.h"
#include "app/data/fastestserverresolver.h"
#include "app/data/vpnrepository.h"
#include "app/services/history/connectionhistoryservice.h"
#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/tunnel/adminpasswordprompt.h"
#include "engine/linuxtunnelerror.h"
#include "links/coreunsupportederror.h"
#include "links/linkformaterror.h"
#include "links/linklog.h"
#include "links/sharelink.h"

#include <QPointer>
#include <QUrl>


#include <stdexcept>

namespace corvane {

namespace {

// Stops a timer handle now and frees it later: the handle may be the one whose callback is
// running.
void dropTimer(std::unique_ptr<QObject> &timer)
{
    if (!timer)
        return;
    // Ownership leaves the unique_ptr first; a reset() would delete the handle on the spot,
    // together with a callback that may still be executing.
    QObject *handle = timer.release();
    // deleteLater() takes effect only once control is back in the event loop. Until then the
    // blocked signals keep a timeout emitted by the handle from reaching its receiver.
    handle->blockSignals(true);
    handle->deleteLater();
}

ErrorInfo errorInfoOf(std::exception_ptr error)
{
    return ErrorInfo::fromException(error);
}

// The engine's probe, holding the engine until the probe is over.
QCoro::Task<int> probeHolding(std::shared_ptr<TunnelEngine> tunnel, QString link)
{
    // Both parameters live in this coroutine's frame, so the engine reference lasts as long as the
    // frame does, even when the caller has given up waiting.
    const int result = co_await tunnel->probeLink(std::move(link));
    co_return result;
}

} // namespace

TunnelService::TunnelService(TunnelServiceDependencies dependencies, TunnelServiceOptions options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , deps_(std::move(dependencies))
    , durationText_(formatConnectionDuration({}))
{
    // The defaults already fill timers and clock, but a caller can pass options with either one
    // empty, and later code calls both without a check.
    if (!options_.timers)
        options_.timers = std::make_shared<TunnelTimers>();
    if (!options_.clock)
        options_.clock = &std::chrono::steady_clock::now;
    // The engine is shared and can outlive this object, for example while a slow probe holds it. A
    // status report that comes after that finds the QPointer null and is dropped; the log callback
    // captures nothing and needs no such guard.
    QPointer<TunnelService> self(this);
    TunnelEngine::LogCallback onLog = [](const LogArea &area, const QString &message) { logger().info(area, message); };
    TunnelEngine::StatusCallback onStatus = [self](const DesktopTunnelStatus &status) {
        if (self)
            self->onDesktopStatusChanged(status);
    };
    if (options_.engineFactory)
        engine_ = options_.engineFactory(std::move(onLog), std::move(onStatus));
    else
        engine_ = std::make_shared<DesktopTunnel>(std::move(onLog), std::move(onStatus), options_.engineLimits);
    // Last in the constructor, because it asks engine_ about an earlier session.
    initialize();
}

TunnelService::~TunnelService() = default;

void TunnelService::initialize()
{
    try {
        logger().info(lc::tunnelTagged, QStringLiteral("Initializing TunnelService"));
        links::setLinkLog([](const std::string &text) {
            logger().warning(lc::links, QString::fromStdString(text));
        });
        const std::optional<QString> version = CoreVersion::get();
        logger().info(lc::tunnelTagged, QStringLiteral("Xray core ") + version.value_or(QStringLiteral("unknown")));
        logger().info(lc::tunnelTagged, QStringLiteral("TunnelService initialized successfully"));
        if (engine_->hasEarlierSession())
            fireAndForget(recoverEarlierSession());
    } catch (...) {
        logger().error(lc::tunnel, QStringLiteral("Error initializing TunnelService"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
}

QCoro::Task<> TunnelService::connect()
{
    // Taking a new number makes timers of earlier requests ineffective. If a connect takes 1 and a
    // disconnect then takes 2, a callback armed with 1 sees the mismatch and returns.
    const int seq = ++operationSeq_;
    cancelOpFallback();
    scheduleConnectFallback(seq, options_.connectFallback);

    std::exception_ptr failure;
    try {
        co_await runConnect(seq);
    } catch (const links::LinkFormatError &e) {
        // The compiler's text quotes the link, and with it the user's key: log and show only
        // what is wrong.
        failure = std::make_exception_ptr(std::runtime_error(e.message()));
    } catch (...) {
        // The exception is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and clearing the password below has to await.
        failure = std::current_exception();
    }
    // Success adds no event here: the engine's status report reaches VpnBloc through
    // onDesktopStatusChanged(). The fallback stays armed and releases the interface if the state
    // is still connecting when it fires.
    if (!failure)
        co_return;

    logger().error(lc::tunnel, QStringLiteral("Error connecting to VPN"), errorInfoOf(failure), StackTrace::current());
    // A wrong password is the most likely cause; the next connect asks again. An engine that
    // never asks for one leaves the password store alone.
    if (engine_->needsAdministratorPassword()) {
        // An empty string counts as no password: runConnect() prompts whenever the stored text is
        // missing or empty.
        const bool cleared = co_await rememberPassword(QString());
        if (!cleared)
            logger().warning(lc::tunnelTagged, QStringLiteral("Could not clear the stored password"));
    }
    try {
        showSnackBar(connectFailureMessage(failure));
        deps_.vpn->add(ConnectingFinished {});
    } catch (...) {
        logger().error(lc::tunnelTagged, QStringLiteral("Could not report the failed connect"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
    }
}

QCoro::Task<> TunnelService::runConnect(int seq)
{
    const std::optional<Server> server = co_await resolveTargetServer();
    if (!server) {
        logger().warning(lc::tunnelTagged, QStringLiteral("No usable server selection; connect cancelled"));
        // A cancelled connect returns normally instead of throwing, so connect() neither logs an
        // error nor clears the stored password. The finishing event must therefore be added here.
        deps_.vpn->add(ConnectingFinished {});
        co_return;
    }

    deps_.history->setCurrentServer(*server);
    logger().session(QStringLiteral("connect ") + server->name());

    // Parsed here so that a broken key fails before any prompt; the engine compiles it.
    const std::shared_ptr<const links::ShareLink> link = links::ShareLink::parse(server->configUrl().toStdString());

    const bool ipv6Enabled = co_await deps_.settings->getIpv6SupportStatus();

    // Stays empty for an engine that needs no password, and is passed on to it that way.
    QString password;
    // An engine with a privileged helper of its own never asks for the password.
    const bool needsPassword = engine_->needsAdministratorPassword();
    if (needsPassword) {
        const std::optional<QString> stored = co_await readStoredPassword();
        password = stored.value_or(QString());
    }
    if (needsPassword && password.isEmpty()) {
        const std::optional<QString> answer = co_await promptSudoPassword();
        // Cancel, no prompt at all and OK with an empty field all end the connect quietly.
        if (!answer || answer->isEmpty()) {
            deps_.vpn->add(ConnectingFinished {});
            co_return;
        }
        password = *answer;
        // A separate copy goes to the store, since it is moved away and the password itself is
        // still needed for the engine request below.
        QString toStore = password;
        const bool remembered = co_await rememberPassword(std::move(toStore));
        if (!remembered) {
            // The typed password is right; only remembering it failed. Use it for this connection.
            logger().warning(lc::tunnelTagged, QStringLiteral("The password store is unavailable; the password is used for "
                                            "this connection only"));
            showSnackBar(S::passwordNotRemembered());
        }
    }

    const QStringList categories = co_await deps_.settings->getRoutingCategories();
    const QStringList tags = singboxRuleSetTagsForCategories(categories);

    // Replaces the limit armed by connect() with the longer one for the engine, counted from this
    // point. With the defaults, 15 s spent in the password dialog still leaves the engine its full
    // 60 s.
    scheduleConnectFallback(seq, options_.engineFallback);

    DesktopConnectOptions request { .bypassRuleSets = tags,
        .link = link,
        .ipv6Enabled = ipv6Enabled,
        .sudoPassword = password,
        .vlessUrl = server->configUrl() };
    // An engine failure is thrown from here up to connect(), which picks the message and ends the
    // connecting phase.
    co_await engine_->connect(std::move(request));
    logger().info(lc::tunnelTagged, QStringLiteral("tunnel started"));
}

QCoro::Task<> TunnelService::recoverEarlierSession()
{
    // A crash, a forced quit or a lost display may have left cores running and DNS overridden;
    // put the user's network back without waiting for a connect.
    const std::shared_ptr<TunnelEngine> tunnel = engine_;
    // Recovery does not prompt: the value stays empty when the engine needs no password or none
    // could be read, and the engine is called either way.
    std::optional<QString> password;
    if (tunnel->needsAdministratorPassword())
        password = co_await readStoredPassword();
    co_await tunnel->recoverEarlierSession(password);
}

QCoro::Task<std::optional<QString>> TunnelService::readStoredPassword()
{
    // A store that fails or never answers (no Secret Service, a locked keyring whose prompt was
    // dismissed) means "not stored": the user is asked instead.
    std::optional<std::optional<QString>> read;
    std::exception_ptr failure;
    try {
        read = co_await withTimeout(deps_.settings->getSudoPassword(), options_.credentialLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    // The outer optional is empty when the time limit ran out. An empty inner one is a real
    // answer, nothing stored, and is returned below without a warning.
    if (failure || !read) {
        // Filled only when the store threw; a timeout has no exception to attach to the warning.
        std::optional<ErrorInfo> why;
        if (failure)
            why = errorInfoOf(failure);
        logger().warning(
            lc::tunnelTagged, QStringLiteral("The password store could not be read; asking for the password"), why);
        co_return std::nullopt;
    }
    co_return *read;
}

QCoro::Task<bool> TunnelService::rememberPassword(QString password)
{
    std::exception_ptr failure;
    bool written = false;
    try {
        written = co_await withTimeout(deps_.settings->setSudoPassword(std::move(password)), options_.credentialLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only an exception is logged here. A timeout just leaves `written` false, and both callers
    // log their own warning on a false result.
    if (failure)
        logger().warning(lc::tunnelTagged, QStringLiteral("The password store could not be written"), errorInfoOf(failure));
    co_return written && !failure;
}

QCoro::Task<std::optional<Server>> TunnelService::resolveTargetServer()
{
    const std::shared_ptr<ServerSelectionBloc> &selection = deps_.selection;
    const ServerSelectionState state = selection->state();
    if (state.servers().isEmpty()) {
        showAddKeyFirstSnackBar();
        co_return std::nullopt;
    }
    // A server picked by hand is returned as it stands, without the resolver. If the selection is
    // empty, runConnect() treats that as a cancelled connect.
    if (!state.isFastest())
        co_return state.selectedServer();

    // Opens a refresh phase in the selection that ServerSelectionLoaded closes. Both the failure
    // path and the normal path below add that event, so a new early return between them must add
    // it too.
    selection->add(ServerListExternalRefreshStarted {});
    std::optional<FastestServerResolution> resolution;
    std::exception_ptr failure;
    try {
        // The local copy keeps the resolver alive while this coroutine is suspended in resolve().
        const std::shared_ptr<FastestServerResolver> resolver = deps_.fastest;
        QList<Server> current = state.servers();
        FastestServerResolution result = co_await resolver->resolve(std::move(current));
        resolution.emplace(std::move(result));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().error(
            lc::tunnelTagged, QStringLiteral("Fastest server resolve failed"), errorInfoOf(failure), StackTrace::current());
        selection->add(ServerSelectionLoaded {});
        showPriorityNetworkSnackBar();
        co_return std::nullopt;
    }

    selection->add(ServerSelectionLoaded {});
    // Only success yields a server, and it is dereferenced without a check, so the resolver must
    // supply one with that status. The other statuses show their message and fall out to the empty
    // result at the end.
    switch (resolution->status()) {
    case FastestResolveStatus::success: {
        const Server &server = *resolution->server();
        logger().info(lc::tunnelTagged, QStringLiteral("Fastest connect via priority host ") + server.host());
        selection->add(FastestTargetResolved { server });
        co_return server;
    }
    case FastestResolveStatus::priorityUnavailable:
        showPriorityNetworkSnackBar();
        break;
    case FastestResolveStatus::noServers:
        showAddKeyFirstSnackBar();
        break;
    case FastestResolveStatus::noRegularServers:
        showSnackBar(S::noRegularServersForFastest());
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TunnelService::promptSudoPassword()
{
    const std::shared_ptr<AdminPasswordPrompt> prompt = deps_.passwordPrompt;
    // With no prompt registered the answer equals a cancel, so a connect that needs a typed
    // password ends without an error.
    if (!prompt)
        co_return std::nullopt;
    const std::optional<QString> answer = co_await prompt->askAdministratorPassword();
    co_return answer;
}

QCoro::Task<> TunnelService::disconnect()
{
    const int seq = ++operationSeq_;
    cancelOpFallback();
    std::exception_ptr failure;
    try {
        logger().session(QStringLiteral("disconnect requested"));
        logger().info(lc::tunnelTagged, QStringLiteral("Disconnecting tunnel"));
        // Armed before the await, so an engine that does not return still lets the interface go
        // after 5 s by default. Once the engine returns, the same slot is armed again with the
        // shorter settle time.
        scheduleDisconnectFallback(seq, options_.disconnectFallback);
        co_await engine_->disconnect();
        logger().info(lc::tunnelTagged, QStringLiteral("tunnel disconnected"));
        // The engine has reported the link down; this ends the disconnecting phase.
        scheduleDisconnectFallback(seq, options_.disconnectSettle);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    logger().error(lc::tunnel, QStringLiteral("Error during disconnect"), errorInfoOf(failure), StackTrace::current());
    try {
        // The fallback may still be armed at this point; when it fires, its condition finds the
        // disconnecting phase over and it does nothing.
        deps_.vpn->add(DisconnectingFinished {});
    } catch (...) {
        logger().error(lc::tunnelTagged, QStringLiteral("Could not release the disconnecting state"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
    }
}

QCoro::Task<> TunnelService::syncStatus()
{
    co_return;
}

QCoro::Task<int> TunnelService::probeConfigUrl(QString link)
{
    std::optional<int> result;
    std::exception_ptr failure;
    try {
        // The probe goes through probeHolding() so that its own frame owns the engine.
        // withTimeout() can then give up on it without the engine being destroyed under a running
        // probe.
        QCoro::Task<int> probe = probeHolding(engine_, std::move(link));
        std::optional<int> measured = co_await withTimeout(std::move(probe), options_.probeLimit);
        result = measured;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().error(lc::tunnelProbe, QStringLiteral("desktop probe failed"), errorInfoOf(failure), StackTrace::current());
        co_return -1;
    }
    // Empty means the limit ran out, which gives -1 without an error log; a measured delay such as
    // 120 is returned unchanged.
    co_return result.value_or(-1);
}

QCoro::Task<> TunnelService::probeConfigUrls(QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop)
{
    // Held for the whole group: the engine must outlive its probes.
    const std::shared_ptr<TunnelEngine> tunnel = engine_;
    // Gives the engine a stop object even when the caller passed none; nobody else holds that one,
    // so the group then runs until the engine ends it.
    if (!stop)
        stop = std::make_shared<ProbeStop>();
    try {
        co_await tunnel->probeLinks(std::move(links), std::move(observer), stop);
    } catch (...) {
        logger().error(lc::tunnelProbe, QStringLiteral("desktop group probe failed"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
}

void TunnelService::resyncStatus()
{
    fireAndForget(syncStatus());
}

void TunnelService::toggleConnection()
{
    const std::shared_ptr<VpnBloc> bloc = deps_.vpn;
    if (bloc->state().isConnected()) {
        // The busy event goes in before the coroutine starts, since the fallback armed inside acts
        // only while VpnBloc is in that phase. A finishing event added early in the call also
        // needs the phase to have begun.
        bloc->add(DisconnectingStarted {});
        fireAndForget(disconnect());
    } else {
        bloc->add(ConnectingStarted {});
        fireAndForget(connect());
    }
}

void TunnelService::scheduleBusyFallback(
    std::function<bool()> condition, std::function<void()> action, int seq, std::chrono::milliseconds delay)
{
    // One slot serves both directions, so arming a fallback replaces whichever one was pending,
    // including an earlier stage of the same request.
    dropTimer(fallbackTimer_);
    fallbackTimer_ = options_.timers->start(
        delay, false, [this, condition = std::move(condition), action = std::move(action), seq, delay] {
            // Two separate reasons to stay quiet: a newer request has taken over, or this
            // request's phase has already ended.
            if (operationSeq_ != seq || !condition())
                return;
            // The cast drops fractions: 20000 ms is logged as 20s, and a limit shortened to 500 ms
            // as 0s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
            logger().warning(lc::tunnelTagged, QStringLiteral("Busy fallback fired after %1s").arg(seconds));
            action();
        });
}

void TunnelService::scheduleConnectFallback(int seq, std::chrono::milliseconds delay)
{
    // Firing releases only the interface. The engine's connect is not cancelled, and a status it
    // reports later still goes to VpnBloc.
    scheduleBusyFallback([this] { return deps_.vpn->state().isConnecting(); },
        [this] {
            showConnectTimeoutSnackBar();
            deps_.vpn->add(ConnectingFinished {});
        },
        seq, delay);
}

void TunnelService::scheduleDisconnectFallback(int seq, std::chrono::milliseconds delay)
{
    // Unlike the connect fallback this one shows no message, because it also serves as the
    // ordinary end of a disconnect, after the settle time.
    scheduleBusyFallback([this] { return deps_.vpn->state().isDisconnecting(); },
        [this] { deps_.vpn->add(DisconnectingFinished {}); }, seq, delay);
}

void TunnelService::cancelOpFallback()
{
    dropTimer(fallbackTimer_);
}

void TunnelService::onDesktopStatusChanged(const DesktopTunnelStatus &status)
{
    logger().info(lc::engine, status.toString());
    const bool connected = status.state == DesktopConnectionState::connected;
    // Repeated reports are harmless to the text: a second connected report leaves the running
    // ticker and its start time alone, and a second stop finds nothing to drop.
    if (connected)
        startDesktopDurationTicker();
    else
        stopDesktopDurationTicker();
    if (status.loss) {
        logger().warning(lc::tunnelTagged, QStringLiteral("Connection lost: ") + lossText(*status.loss));
        logger().session(QStringLiteral("connection lost"));
        showSnackBar(S::connectionLost(lossText(*status.loss)));
    }
    // VpnBloc receives one of two words. Every engine state other than connected, in-between ones
    // included, arrives as DISCONNECTED.
    deps_.vpn->add(TunnelStatusReceived {
        TunnelStatus { connected ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED") } });
}

QString TunnelService::lossText(const TunnelLoss &loss)
{
    switch (loss.part) {
    case TunnelPart::proxyCore:
        return S::proxyCoreStopped(loss.exitCode);
    case TunnelPart::tunCore:
        return S::tunnelCoreStopped(loss.exitCode);
    case TunnelPart::privilegedHelper:
        return S::helperStopped();
    }
    // Reached only by a value outside the listed enumerators. The switch has no default label, so
    // compilers that warn about unhandled enumerators can point here when TunnelPart grows.
    return S::proxyCoreStopped(loss.exitCode);
}

void TunnelService::startDesktopDurationTicker()
{
    if (durationTicker_)
        return;
    connectedSince_ = options_.clock();
    setDurationText(formatConnectionDuration(std::chrono::milliseconds(0)));
    // Each tick measures from connectedSince_ instead of adding a second, so late or skipped ticks
    // cause no drift: a tick that comes 3400 ms after the start shows 00:00:03.
    durationTicker_ = options_.timers->start(options_.tickInterval, true, [this] {
        if (!connectedSince_)
            return;
        setDurationText(formatConnectionDuration(
            std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock() - *connectedSince_)));
    });
}

void TunnelService::stopDesktopDurationTicker()
{
    dropTimer(durationTicker_);
    connectedSince_.reset();
    setDurationText(formatConnectionDuration({}));
}

void TunnelService::setDurationText(const QString &text)
{
    // Notifies only on a real change, so ticks within the same second or repeated disconnected
    // reports do not make bindings update.
    if (durationText_ == text)
        return;
    durationText_ = text;
    Q_EMIT durationTextChanged();
}

QString TunnelService::formatConnectionDuration(std::chrono::milliseconds duration)
{
    using namespace std::chrono;
    // Rounds down to whole seconds and turns a negative duration into zero, so the text cannot
    // contain a minus sign.
    const auto total = std::max<long long>(0, duration_cast<seconds>(duration).count());
    const auto twoDigits = [](long long value) { return QString::number(value).rightJustified(2, u'0'); };
    // The divisions run left to right. For 360123 s: 360123 / 3600 is 100 hours, 360123 / 60 is
    // 6002 and 6002 % 60 is 2 minutes, and 360123 % 60 is 3 seconds, giving "100:02:03".
    // rightJustified() pads but does not cut, so three-digit hours survive.
    return twoDigits(total / 3600) + u':' + twoDigits(total / 60 % 60) + u':' + twoDigits(total % 60);
}

QStringList TunnelService::singboxRuleSetTagsForCategory(const QString &category)
{
    for (const RoutingCategory &known : routingCategories())
        if (known.id == category)
            return known.ruleSetTags;
    return {};
}

QStringList TunnelService::singboxRuleSetTagsForCategories(const QStringList &categories)
{
    QStringList tags;
    for (const QString &category : categories) {
        for (const QString &tag : singboxRuleSetTagsForCategory(category)) {
            // Categories may share tags. If one has a and b and the next has b and c, the result
            // is a, b, c, each tag at its first position.
            if (!tags.contains(tag))
                tags.append(tag);
        }
    }
    return tags;
}

QString TunnelService::connectFailureMessage(std::exception_ptr error)
{
    // Rethrowing lets the handlers choose the text by exception type. The pointer must not be
    // null, since rethrowing a null one is undefined; connect() calls this only after a failure
    // was captured.
    try {
        std::rethrow_exception(error);
    } catch (const DesktopTunnelException &e) {
        // A recorded loss names the part that stopped, so it takes precedence over the general
        // failure kinds below.
        if (e.loss())
            return S::connectFailed(lossText(*e.loss()));
        // The cases match the numeric values of the enumeration, so reordering or inserting
        // enumerators would silently change which text is shown.
        switch (static_cast<int>(e.failure())) {
        case 0:
            return S::vpnServiceMissing();
        case 1:
        case 2:
            return S::vpnServiceStartFailed();
        default:
            return S::vpnCoreFailed();
        }
    } catch (const LinuxTunnelError &e) {
        switch (e.failure()) {
        case LinuxTunnelFailure::coreMissing:
            return S::coreMissing();
        case LinuxTunnelFailure::helperMissing:
            return S::helperMissing();
        case LinuxTunnelFailure::notAuthorized:
            return S::helperNotAuthorized();
        case LinuxTunnelFailure::helperFailed:
            return S::helperFailed();
        case LinuxTunnelFailure::serverUnresolved:
            return S::checkInternet();
        }
        return S::helperFailed();
    } catch (const links::CoreUnsupportedError &e) {
        // The detail, when there is one, follows in brackets: feature "X" with detail "Y" becomes
        // "X (Y)".
        QString feature = QString::fromStdString(e.feature());
        if (!e.detail().empty())
            feature += QStringLiteral(" (%1)").arg(QString::fromStdString(e.detail()));
        return S::coreUnsupported(feature, QString::fromStdString(e.core()));
    } catch (const links::LinkFormatError &e) {
        // connect() has already replaced this type with a plain runtime_error holding the same
        // message, so its failures take the last handler. This one serves callers that pass the
        // original exception, and the text has the same form.
        return S::connectFailed(QString::fromStdString(e.message()));
    } catch (...) {
        return S::connectFailed(errorInfoOf(std::current_exception()).text);
    }
}

void TunnelService::showSnackBar(const QString &text)
{
    const std::shared_ptr<AppNavigator> &navigator = deps_.navigator;
    // Without an attached root the message is dropped, not kept for later, so anything that must
    // be traceable needs its own log line.
    if (navigator && navigator->attached())
        navigator->showMessage(text);
}

void TunnelService::showAddKeyFirstSnackBar()
{
    showSnackBar(S::addKeyFirst());
}

void TunnelService::showPriorityNetworkSnackBar()
{
    showSnackBar(S::priorityNetworkIssue());
}

void TunnelService::showConnectTimeoutSnackBar()
{
    showSnackBar(S::checkInternet());
}

} // namespace corvane
