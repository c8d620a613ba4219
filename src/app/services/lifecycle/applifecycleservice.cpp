/*
 * Ends the VPN session when the native side asks over the method channel, and logs application
 * state changes. A prepareForShutdown call passes through handleCall to runShutdown and is
 * answered when that coroutine returns. runShutdown works on the pair given to attachTunnel, so
 * without that earlier call there is no session to clean up. shutdownInProgress_ is never reset
 * here, so runShutdown does its work at most once, and not at all after abandonNow.
 */
#include "app/services/lifecycle/applifecycleservice.h"

#include "app/blocs/vpnbloc.h"
#include "base/async.h"
#include "base/logservice.h"
#include "app/services/tunnel/tunnelservice.h"

#include <QGuiApplication>

namespace corvane {

AppLifecycleService::AppLifecycleService(QObject *parent)
    : QObject(parent)
{ }

void AppLifecycleService::attachTunnel(std::shared_ptr<TunnelService> tunnel, std::shared_ptr<VpnBloc> bloc)
{
    tunnel_ = std::move(tunnel);
    bloc_ = std::move(bloc);
}

void AppLifecycleService::initialize()
{
    if (initialized_)
        return;
    logger().info(lc::lifecycle, QStringLiteral("Initializing AppLifecycleService"));
    // The cast gives null under a plain QCoreApplication; state logging is then left out, but the
    // channel handler is still registered.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycleService::onApplicationStateChanged);
    // The handler holds a bare this, so the service must live as long as calls can arrive.
    MethodChannel(channelName).setAsyncMethodCallHandler([this](MethodCall call) {
        return handleCall(std::move(call));
    });
    initialized_ = true;
}

QString AppLifecycleService::stateText(Qt::ApplicationState state)
{
    QString name;
    switch (state) {
    case Qt::ApplicationActive:
        name = QStringLiteral("resumed");
        break;
    case Qt::ApplicationInactive:
        name = QStringLiteral("inactive");
        break;
    case Qt::ApplicationHidden:
        name = QStringLiteral("hidden");
        break;
    case Qt::ApplicationSuspended:
        name = QStringLiteral("paused");
        break;
    }
    // A value outside the four cases leaves the name empty, giving just the prefix.
    return QStringLiteral("AppLifecycleState.") + name;
}

void AppLifecycleService::onApplicationStateChanged(Qt::ApplicationState state)
{
    logger().info(lc::lifecycle, QStringLiteral("App lifecycle state changed to: ") + stateText(state));
}

QCoro::Task<QVariant> AppLifecycleService::handleCall(MethodCall call)
{
    if (call.method != QLatin1String("prepareForShutdown"))
        co_return QVariant();
    logger().info(lc::lifecycle, QStringLiteral("Native prepareForShutdown received"));
    co_await runShutdown();
    co_return true;
}

void AppLifecycleService::abandonNow()
{
    // May run on the display reader thread of a dying process: signals to the cores only, no log.
    shutdownInProgress_ = true;
    if (tunnel_)
        tunnel_->engine().abandon();
}

QCoro::Task<> AppLifecycleService::runShutdown()
{
    if (shutdownInProgress_) {
        logger().info(lc::lifecycle, QStringLiteral("Shutdown already in progress (reason=native)"));
        co_return;
    }
    // Set before the first co_await, so a request that arrives while this one is suspended already
    // sees it.
    shutdownInProgress_ = true;

#ifdef CORVANE_TEST_HOOKS
    // Lets the UI tests of the host stand in for a slow disconnect: a delay in milliseconds, or
    // "never" for a library that does not answer at all. Test builds only.
    const QByteArray testDelay = qgetenv("CORVANE_TEST_SHUTDOWN_DELAY_MS");
    if (!testDelay.isEmpty()) {
        if (testDelay == "never")
            co_await OnceEvent().wait();
        // toInt gives 0 for text that is not a number; 1500 waits a second and a half.
        co_await delay(std::chrono::milliseconds(testDelay.toInt()));
    }
#endif

    if (!tunnel_ || !bloc_) {
        logger().warning(lc::lifecycle, QStringLiteral("TunnelService or VpnBloc not registered, skipping cleanup"));
        co_return;
    }
    // Local copies keep both objects alive across the co_await below, even if attachTunnel
    // replaces the members meanwhile.
    const std::shared_ptr<VpnBloc> bloc = bloc_;
    const std::shared_ptr<TunnelService> tunnel = tunnel_;
    // Placed before the state check, so probes stop even when no session is active.
    tunnel->engine().stopProbes();

    const VpnState state = bloc->state();
    if (!state.isConnecting() && !state.isDisconnecting() && !state.isConnected()) {
        logger().info(lc::lifecycle, QStringLiteral("No active VPN session at shutdown (reason=native)"));
        co_return;
    }
    logger().info(lc::lifecycle, QStringLiteral("Shutting down active VPN session (reason=native)"));
    // The state is a copy taken before these events, so adding the first one does not change the
    // second test.
    if (state.isConnecting())
        bloc->add(ConnectingFinished {});
    if (state.isDisconnecting())
        bloc->add(DisconnectingFinished {});
    co_await tunnel->disconnect();
    logger().info(lc::lifecycle, QStringLiteral("VPN shutdown completed (reason=native)"));
}

} // namespace corvane
