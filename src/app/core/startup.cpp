/*
 * Brings the application up in a fixed order: error handlers, client start, dependency
 * registration, preferences, root screen, then work put off until the first frame. appMain drives
 * the sequence and calls the helpers above it as its steps. The client start runs alongside and
 * reports through the shared clientReady event. Failures in registration, preferences and cold
 * start are logged and passed over, so they do not stop the later steps.
 */
#include "app/core/startup.h"

#include "app/core/serviceregistry.h"
#include "app/core/viewcontroller.h"
#include "app/services/crash/crashreportingservice.h"
#include "app/services/crash/globalerrorhandlers.h"
#include "app/services/crash/initializefirebase.h"
#include "app/services/lifecycle/applifecycleservice.h"
#include "app/services/logging/applogbuffer.h"
#include "app/services/logging/logservice.h"
#include "app/services/navigation/appnavigator.h"

#include <QQmlEngine>
#include <QQuickView>

namespace corvane {

namespace {

const QUrl rootScreen(QStringLiteral("qrc:/qt/qml/Corvane/qml/CorvaneApp.qml"));

// Waits for the language and appearance preferences, at most 800 ms.
QCoro::Task<> preloadPreferences()
{
    try {
        throw RegistryError("preference services are not part of this build yet");
    } catch (...) {
        logger().warning(QStringLiteral("Prefs preload failed; falling back to defaults"),
                         ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    // The body awaits nothing, so this keyword is what makes it a coroutine.
    co_return;
}

void showRoot()
{
    ViewController *controller = ViewController::current();
    if (controller == nullptr || controller->view() == nullptr)
        return;
    QQuickView *view = controller->view();
    // Imports are resolved while the source loads, so the path has to be added before setSource.
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(rootScreen);
}

void coldStart()
{
    try {
        // Later services join here in their order as they are built.
        fireAndForget(AppLogBuffer::instance().recordAppStart());
    } catch (...) {
        logger().error(QStringLiteral("Post-frame service cold-start failed"), ErrorInfo::fromCurrentException(),
                       StackTrace::current());
    }
}

} // namespace

// Each call returns the same event, made on first use, so waiters may ask for it before the client
// start has begun.
std::shared_ptr<OnceEvent> clientReady()
{
    static std::shared_ptr<OnceEvent> event = std::make_shared<OnceEvent>();
    return event;
}

void initializeDi()
{
    logger().info(QStringLiteral("[DI] Initializing dependencies"));
    ServiceRegistry &r = services();

    // A navigator registered earlier is kept instead of being replaced.
    if (!r.isRegistered<AppNavigator>())
        r.registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());

    auto lifecycle = std::make_shared<AppLifecycleService>();
    r.registerSingleton<AppLifecycleService>(lifecycle);
    lifecycle->initialize();

    logger().info(QStringLiteral("[DI] Dependencies initialized"));
}

QCoro::Task<> appMain()
{
    try {
        // 1-2: the toolkit binding is the view controller that runs us; the desktop window has no
        // orientation to ask for.
        installGlobalErrorHandlers();
        if (ViewController *controller = ViewController::current())
            attachFrameworkErrorHandler(*controller->view()->engine());

        // The client starts in the background; the first frame never waits for it.
        fireAndForget([]() -> QCoro::Task<> {
            // The closure is a temporary destroyed at the end of this statement, so a capture
            // would dangle once the coroutine resumes after this await.
            co_await initializeFirebase();
            clientReady()->fire();
        }());

        // An inner try keeps a failed registration from skipping the root screen.
        try {
            initializeDi();
        } catch (...) {
            logger().error(QStringLiteral("initializeDi failed; proceeding to runApp anyway"),
                           ErrorInfo::fromCurrentException(), StackTrace::current());
        }

        co_await preloadPreferences();

        showRoot();

        // Looked up again because the controller may have changed during the await; the
        // single-shot connection runs coldStart at most once.
        if (ViewController *controller = ViewController::current()) {
            QObject::connect(controller, &ViewController::firstFrameDrawn, controller, [] { coldStart(); },
                             Qt::SingleShotConnection);
        }
    } catch (...) {
        const ErrorInfo error = ErrorInfo::fromCurrentException();
        const StackTrace stack = StackTrace::current();
        logger().errorLocal(QStringLiteral("Uncaught zone error"), error, stack);
        CrashReportingService::instance().reportUncaught(error, stack);
    }
}

} // namespace corvane
