/*
 * Takes the application from the first log line to its background services. appMain sets up
 * logging, theme and error handlers, fills the registry, waits briefly for the preferences and
 * shows the root screen; the controller's first-frame signal then runs coldStart, which starts the
 * services the screen does not wait for. The two halves share the registry and the clientReady()
 * event, which appMain's background task fires and coldStart's update and ad services use.
 * Registry entries are mostly factories run at first lookup, so a service comes to life when
 * something asks for it, not when it is registered. Failures are logged at each stage, and the
 * next stage still runs.
 */
#include "app/startup/startup.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/services/appearance/appearanceservice.h"
#include "app/services/language/applanguageservice.h"
#include "base/serviceregistry.h"
#include "app/presentation/theme/theme.h"
#include "app/platform/autostart/startatlogin.h"
#include "app/platform/http/apiclient.h"
#include "app/platform/http/httpclient.h"
#include "app/startup/viewcontroller.h"
#include "app/services/crash/crashreportingservice.h"
#include "app/services/crash/globalerrorhandlers.h"
#include "app/services/crash/initializefirebase.h"
#include "app/services/lifecycle/applifecycleservice.h"
#include "app/services/logging/applogbuffer.h"
#include "app/services/logging/logsinks.h"
#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/data/connectionhistoryrepository.h"
#include "app/data/fastestserverresolver.h"
#include "app/data/localdatasource.h"
#include "app/data/serverpriorityrepository.h"
#include "app/services/history/connectionhistoryservice.h"
#include "app/services/history/usagestatsrepository.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/dialogs/passworddialogprompt.h"
#include "app/presentation/home/platformhomeconfig.h"
#include "app/presentation/serverpingcubit.h"
#include "app/presentation/trafficcubit.h"
#include "app/services/ads/adconfigservice.h"
#include "base/memorypolicy.h"
#include "app/services/deeplink/deeplinkservice.h"
#include "app/services/keys/keyapplication.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/presentation/deeplink/deeplinkactions.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/tunnel/routingsupport.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/services/update/updateconfigservice.h"
#ifdef Q_OS_LINUX
#include "engine/linuxtunnel.h"
#include "privileged/realbackend.h"
#endif

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <corvane/buildsettings.h>

namespace corvane {

namespace {

const QUrl rootScreen(QStringLiteral("qrc:/qt/qml/Corvane/qml/CorvaneApp.qml"));

// appMain awaits the preload before showRoot(), so this also limits how long slow preferences can
// hold back the root screen.
constexpr std::chrono::milliseconds preloadLimit(800);

// Takes the services by value so that the coroutine's frame shares ownership of them while it is
// suspended, even after preloadPreferences() has stopped waiting.
QCoro::Task<> loadBoth(std::shared_ptr<AppLanguageService> language, std::shared_ptr<AppearanceService> appearance)
{
    // Both start at once; a late one still applies its values when it finishes.
    QCoro::Task<> languageLoad = language->load();
    QCoro::Task<> appearanceLoad = appearance->load();
    // QCoro tasks run as soon as they are called, so both loads are under way before this first
    // wait. Two loads of 500 ms each then take about 500 ms and fit the limit; awaiting each call
    // directly would take 1000 ms and miss it.
    co_await std::move(languageLoad);
    co_await std::move(appearanceLoad);
}

// Waits for the language and appearance preferences, at most 800 ms.
QCoro::Task<> preloadPreferences()
{
    // The lookups are inside the try as well, because appMain goes on after a failed
    // initializeDi() and may get here with an incomplete registry.
    try {
        auto language = services().get<AppLanguageService>();
        auto appearance = services().get<AppearanceService>();
        const bool finished = co_await withTimeout(loadBoth(language, appearance), preloadLimit);
        if (!finished)
            logger().warning(lc::startup, QStringLiteral("Prefs preload timed out; falling back to defaults"));
    } catch (...) {
        logger().warning(lc::startup, QStringLiteral("Prefs preload failed; falling back to defaults"),
                         ErrorInfo::fromCurrentException(), StackTrace::current());
    }
}

void showRoot()
{
    ViewController *controller = ViewController::current();
    if (controller == nullptr)
        return;
    controller->showRoot(rootScreen);
}

// Nothing here is awaited: each background task goes its own way once started. The steps share one
// try, so a lookup or call that throws directly also skips the steps below it.
void coldStart()
{
    try {
        // The wait is done here because start() takes no event, unlike the ad service's. The
        // lambda must stay without captures: they would live in the temporary lambda object, which
        // is gone while the coroutine is still suspended.
        fireAndForget([]() -> QCoro::Task<> {
            co_await clientReady()->wait();
            co_await services().get<UpdateConfigService>()->start();
        }());
        fireAndForget(services().get<AdConfigService>()->start(clientReady()));
        fireAndForget(services().get<DeeplinkService>()->start());
        // The lookup creates the service and with it the tunnel engine.
        services().get<TunnelService>();
        // The tunnel's factory has already been handed this same VpnBloc and this same history
        // service, so the history is started on the very state object the tunnel uses.
        services().get<ConnectionHistoryService>()->start(services().get<VpnBloc>());
        fireAndForget(services().get<UsageStatsRepository>()->initialize());
        fireAndForget(AppLogBuffer::instance().recordAppStart());
        // Start-up builds and drops a lot (compiled screens, decoded pictures and fonts, the first
        // frame's buffers, the stored catalogue's reading); once it has settled, the freed pages
        // go back to the system instead of staying with the idle program.
        QTimer::singleShot(std::chrono::seconds(1), [] { memory::releaseFreePages(); });
    } catch (...) {
        logger().error(lc::startup, QStringLiteral("Post-frame service cold-start failed"), ErrorInfo::fromCurrentException(),
                       StackTrace::current());
    }
}

#ifdef Q_OS_LINUX
// The helper's work, for a program that itself runs as root. Test builds take the same
// overrides as the helper: the core's user, the folder for core copies, the core's environment.
std::function<std::unique_ptr<PrivilegedBackend>()> rootBackend()
{
    RealBackendOptions options;
#ifdef CORVANE_TEST_HOOKS
    // These checks ask whether a variable is set, not whether it has content. An unset one keeps
    // the default of RealBackendOptions; one set to nothing still replaces it.
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_CORE_USER"))
        options.coreUser = qEnvironmentVariable("CORVANE_HELPER_TEST_CORE_USER");
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_RUNTIME_DIR"))
        options.runtimeDirectory = qEnvironmentVariable("CORVANE_HELPER_TEST_RUNTIME_DIR");
    // One entry per line, with empty lines dropped: "A=1", a blank line and "B=2" give two
    // entries.
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_CORE_ENV"))
        options.coreEnvironment
            = qEnvironmentVariable("CORVANE_HELPER_TEST_CORE_ENV").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
#endif
    // The options are captured by copy, so the environment is read once, when rootBackend() runs,
    // and every backend made by this factory gets the same values.
    return [options] { return makeRealBackend(options); };
}
#endif

// Whether this run uses the Linux engine. Test builds may ask for the macOS engine on Linux
// (CORVANE_ENGINE=macos): the stand-in program tests drive its stand-in commands.
bool usesLinuxEngine()
{
#ifdef Q_OS_LINUX
#ifdef CORVANE_TEST_HOOKS
    // Only the exact text "macos" switches the engine; an unset variable or any other text keeps
    // the Linux one.
    if (qEnvironmentVariable("CORVANE_ENGINE") == QLatin1String("macos"))
        return false;
#endif
    return true;
#else
    return false;
#endif
}

// The engine of this platform, chosen once; none is the macOS engine.
TunnelServiceOptions::EngineFactory platformEngine()
{
#ifdef Q_OS_LINUX
    if (usesLinuxEngine())
        return [](TunnelEngine::LogCallback onLog, TunnelEngine::StatusCallback onStatus) -> std::shared_ptr<TunnelEngine> {
            LinuxTunnelOptions options;
            // Hands over a factory, not a backend: makeRealBackend() runs only if and when the
            // engine calls it.
            options.inProcessBackend = rootBackend();
            return std::make_shared<LinuxTunnel>(std::move(onLog), std::move(onStatus), std::move(options));
        };
#endif
    return {};
}

} // namespace

std::shared_ptr<OnceEvent> clientReady()
{
    // Created by whichever caller comes first and kept until the program ends. Everyone gets the
    // same event, which is what lets coldStart() wait for something appMain() fires.
    static std::shared_ptr<OnceEvent> event = std::make_shared<OnceEvent>();
    return event;
}

// The order of the lazy entries does not matter, since a factory looks up its dependencies only
// when it runs: the tunnel's asks for AdminPasswordPrompt, registered further down. What matters
// is that factories never need each other in a circle, as neither could then finish.
void initializeDi()
{
    logger().info(lc::startupDi, QStringLiteral("Initializing dependencies"));
    ServiceRegistry &r = services();

    // 1: the navigator handle is the one registration that tolerates a second run.
    if (!r.isRegistered<AppNavigator>())
        r.registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
    r.registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
    r.registerLazySingleton<ApiClient>([] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
    r.registerLazySingleton<LocalDataSource>([] { return std::make_shared<LocalDataSource>(); });
    // Started at login, the program opens hidden in the tray (src/host/main.cpp).
    r.registerLazySingleton<StartAtLogin>([] {
        return std::make_shared<XdgAutostart>(QString::fromUtf8(build::appId), QString::fromUtf8(build::appName),
            QCoreApplication::applicationFilePath(), QString::fromLatin1(autostartArgument));
    });
    r.registerLazySingleton<SubscriptionRepository>([] {
        return std::make_shared<SubscriptionRepository>(services().get<LocalDataSource>(), services().get<ApiClient>());
    });
    r.registerLazySingleton<ConnectionHistoryRepository>(
        [] { return std::make_shared<ConnectionHistoryRepository>(services().get<LocalDataSource>()); });
    r.registerLazySingleton<AppLanguageService>(
        [] { return std::make_shared<AppLanguageService>(services().get<LocalDataSource>()); });
    r.registerLazySingleton<AppearanceService>(
        [] { return std::make_shared<AppearanceService>(services().get<LocalDataSource>()); });
    r.registerLazySingleton<UsageStatsRepository>([] { return std::make_shared<UsageStatsRepository>(); });
    r.registerLazySingleton<ConnectionHistoryService>([] {
        return std::make_shared<ConnectionHistoryService>(services().get<ConnectionHistoryRepository>(),
                                                          services().get<UsageStatsRepository>());
    });
    r.registerLazySingleton<ServerPriorityRepository>(
        [] { return std::make_shared<ServerPriorityRepository>(services().get<ApiClient>()); });
    r.registerLazySingleton<FastestServerResolver>([] {
        return std::make_shared<FastestServerResolver>(services().get<ServerPriorityRepository>(),
                                                       services().get<SubscriptionRepository>());
    });
    r.registerLazySingleton<DeeplinkService>([] { return std::make_shared<DeeplinkService>(); });
    r.registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(VpnState{}); });
    r.registerLazySingleton<ServerSelectionBloc>([] {
        return std::make_shared<ServerSelectionBloc>(services().get<LocalDataSource>(),
                                                     services().get<SubscriptionRepository>());
    });
    // The update and ad services below both receive this one fetcher.
    r.registerLazySingleton<RemoteConfigFetcher>([] { return std::make_shared<RemoteConfigFetcher>(); });
    r.registerLazySingleton<UpdateConfigService>(
        [] { return std::make_shared<UpdateConfigService>(services().get<RemoteConfigFetcher>()); });
    r.registerLazySingleton<AdConfigService>(
        [] { return std::make_shared<AdConfigService>(services().get<RemoteConfigFetcher>()); });
    // Asks the same usesLinuxEngine() as platformEngine(), so what routing offers follows the
    // engine in use. A change to the engine choice has to go through that function to keep the two
    // in step.
    r.registerLazySingleton<RoutingSupport>(
        [] { return std::make_shared<RoutingSupport>(RoutingSupport { .categoriesAvailable = !usesLinuxEngine() }); });
    r.registerLazySingleton<TunnelService>([] {
        // Designated initialisers must follow the order in which the struct declares its members;
        // a new dependency goes in at its declared place.
        TunnelServiceDependencies deps {
            .settings = services().get<LocalDataSource>(),
            .vpn = services().get<VpnBloc>(),
            .selection = services().get<ServerSelectionBloc>(),
            .fastest = services().get<FastestServerResolver>(),
            .history = services().get<ConnectionHistoryService>(),
            .passwordPrompt = services().get<AdminPasswordPrompt>(),
            .navigator = services().get<AppNavigator>(),
        };
        TunnelServiceOptions tunnelOptions;
        tunnelOptions.engineFactory = platformEngine();
#ifdef CORVANE_TEST_HOOKS
        // Program tests that run side by side each give the TUN listener a port of their own.
        // Test builds only.
        const int listenerPort = qEnvironmentVariableIntValue("CORVANE_TEST_TUN_LISTENER_PORT");
        // Accepts 1 to 65535. An unset or non-numeric variable reads as 0 and, like 70000, leaves
        // the default port.
        if (listenerPort > 0 && listenerPort < 65536)
            tunnelOptions.engineLimits.tunListenerPort = listenerPort;
#endif
        // The lifecycle service is registered at the end of initializeDi(), so the check below
        // covers a registry whose filling stopped early. The local pointer is passed on because a
        // lookup of TunnelService here would ask for the object still being built.
        auto tunnel = std::make_shared<TunnelService>(std::move(deps), std::move(tunnelOptions));
        // The quit handshake ends the session this service runs.
        if (services().isRegistered<AppLifecycleService>())
            services().get<AppLifecycleService>()->attachTunnel(tunnel, services().get<VpnBloc>());
        return tunnel;
    });
    r.registerLazySingleton<ServerPingCubit>([] {
        // Held weakly so that the ping cubit does not keep the tunnel service, and its engine,
        // alive.
        std::weak_ptr<TunnelService> tunnel = services().get<TunnelService>();
        return std::make_shared<ServerPingCubit>(ServerPingCubit::GroupProbe(
            [tunnel](QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop) -> QCoro::Task<> {
                // The lock lives in the coroutine's frame and keeps the service alive until the
                // probe ends. The capture is read only here, before the first suspension, so the
                // coroutine does not depend on the lambda object afterwards.
                auto service = tunnel.lock();
                if (!service) {
                    // Every link still gets its end report, so a caller counting results is not
                    // left waiting: three links give (0, -1), (1, -1) and (2, -1).
                    for (int i = 0; i < links.size(); ++i)
                        if (observer.finished)
                            observer.finished(i, -1);
                    co_return;
                }
                co_await service->probeConfigUrls(std::move(links), std::move(observer), std::move(stop));
            }));
    });
    r.registerLazySingleton<TrafficCubit>(
        [] { return std::make_shared<TrafficCubit>(services().get<SubscriptionRepository>()); });
    r.registerLazySingleton<SubscriptionImportService>([] {
        // The quota follows imports by listening to the repository: it must exist before one.
        services().get<TrafficCubit>();
        return std::make_shared<SubscriptionImportService>(services().get<SubscriptionRepository>());
    });
    r.registerLazySingleton<KeyApplication>([] {
        return std::make_shared<KeyApplication>(
            services().get<SubscriptionRepository>(), services().get<SubscriptionImportService>());
    });
    // Registered under the interface, so callers do not name the concrete class. The first lookup
    // also creates the tunnel service if nothing has done so yet.
    r.registerLazySingleton<DeeplinkActions>([] {
        return std::make_shared<ServiceDeeplinkActions>(services().get<ServerSelectionBloc>(),
            services().get<SubscriptionImportService>(), services().get<TunnelService>());
    });
    r.registerLazySingleton<PlatformHomeConfig>(
        [] { return std::make_shared<PlatformHomeConfig>(PlatformHomeConfig::desktop()); });
    r.registerLazySingleton<AdminPasswordPrompt>(
        [] { return std::make_shared<PasswordDialogPrompt>(services().get<AppNavigator>()); });

    // Built now rather than at first lookup, so that initialize() runs during start-up. It knows
    // no tunnel yet; the tunnel's factory attaches one later.
    auto lifecycle = std::make_shared<AppLifecycleService>();
    r.registerSingleton<AppLifecycleService>(lifecycle);
    lifecycle->initialize();

    logger().info(lc::startupDi, QStringLiteral("Dependencies initialized"));
}

QCoro::Task<> appMain()
{
    // ViewController::run() starts this coroutine with fireAndForget, so no caller awaits it to
    // receive an exception; whatever escapes the inner handlers has to end here.
    try {
        // 1-2: the toolkit binding is the view controller that runs us; the desktop window has no
        // orientation to ask for. Fonts and the controls' style must be in place before any
        // screen loads. The log's sinks come first, so nothing said from here on is lost.
        installLogSinks();
        AppTheme::applyToToolkit();
        installGlobalErrorHandlers();
        if (ViewController *controller = ViewController::current())
            attachFrameworkErrorHandler(*controller->view()->engine());

        // The client starts in the background; the first frame never waits for it.
        fireAndForget([]() -> QCoro::Task<> {
            co_await initializeFirebase();
            clientReady()->fire();
        }());

        // Has its own try so that a failed registration does not cost the user the window: the
        // preload and coldStart() catch their own failed lookups.
        try {
            initializeDi();
        } catch (...) {
            logger().error(lc::startup, QStringLiteral("initializeDi failed; proceeding to runApp anyway"),
                           ErrorInfo::fromCurrentException(), StackTrace::current());
        }

        // Awaited before the root screen loads so that its first frame can already use the stored
        // language and appearance.
        co_await preloadPreferences();

        showRoot();

        if (ViewController *controller = ViewController::current()) {
            // There must be no co_await between showRoot() and this connection. The signal comes
            // once, from the event loop, and if it were emitted before the connection exists,
            // coldStart() would never run.
            QObject::connect(controller, &ViewController::firstFrameDrawn, controller, [] { coldStart(); },
                             Qt::SingleShotConnection);
        }
    } catch (...) {
        // Taken once, so that the log line and the crash report describe the same error and stack.
        const ErrorInfo error = ErrorInfo::fromCurrentException();
        const StackTrace stack = StackTrace::current();
        logger().errorLocal(lc::startup, QStringLiteral("Uncaught zone error"), error, stack);
        CrashReportingService::instance().reportUncaught(error, stack);
    }
}

} // namespace corvane
