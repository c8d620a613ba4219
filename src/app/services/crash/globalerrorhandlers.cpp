#include "app/services/crash/globalerrorhandlers.h"

#include "base/async.h"
#include "app/platform/cloud/frameworkerrordetails.h"
#include "app/services/crash/crashreportingservice.h"
#include "base/logservice.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

namespace corvane {

namespace {

const QString uncaughtMessage = QStringLiteral("Uncaught zone error");
const QString frameworkMessage = QStringLiteral("A user-interface framework error occurred");
const QString qmlWarningMessage = QStringLiteral("QML warning");

std::terminate_handler previousTerminate = nullptr;

void handleUncaught(const ErrorInfo &error, const StackTrace &stack)
{
    logger().errorLocal(lc::crash, uncaughtMessage, error, stack);
    CrashReportingService::instance().reportUncaught(error, stack);
}

[[noreturn]] void onTerminate()
{
    // A failure inside this handler would call terminate again; report only the first time.
    static std::atomic<bool> entered { false };
    if (!entered.exchange(true)) {
        try {
            const std::exception_ptr current = std::current_exception();
            const ErrorInfo error = current
                ? ErrorInfo::fromException(current)
                : ErrorInfo::fromText(QStringLiteral("std::terminate called without an active exception"),
                    QStringLiteral("std::terminate"));
            handleUncaught(error, StackTrace::current());
            // When the client is ready the report is already on disk; otherwise it would die
            // with the process, so write the queue out for the next start to send.
            CrashReportingService::instance().persistPendingForExit();
        } catch (...) { }
    }
    if (previousTerminate != nullptr && previousTerminate != &onTerminate)
        previousTerminate();
    std::abort();
}

FrameworkErrorDetails detailsOf(const QQmlError &error)
{
    FrameworkErrorDetails details;
    details.error = ErrorInfo::fromText(error.toString(), QStringLiteral("QQmlError"));
    // QML errors carry no call stack; their source location is the closest thing to one.
    QString location = error.url().isEmpty() ? QStringLiteral("<unknown>") : error.url().toString();
    if (error.line() > 0)
        location += QLatin1Char(':') + QString::number(error.line());
    if (error.line() > 0 && error.column() > 0)
        location += QLatin1Char(':') + QString::number(error.column());
    details.stack = StackTrace { QStringLiteral("#0 ") + location };
    details.library = QStringLiteral("QML engine");
    return details;
}

// The QML documents a message is about: its own and any it quotes (a StackView that could not
// push a page names the page).
QList<QUrl> documentsNamed(const QQmlError &error)
{
    static const QRegularExpression quoted(QStringLiteral("(?:qrc|file):[^\\s]*?\\.qml"));
    QList<QUrl> documents;
    if (error.url().isValid())
        documents.append(error.url());
    for (auto it = quoted.globalMatch(error.description()); it.hasNext();) {
        const QUrl url(it.next().captured());
        if (url.isValid() && !documents.contains(url))
            documents.append(url);
    }
    return documents;
}

// Whether a local document cannot be loaded. The engine keeps what it compiled, so asking again
// is cheap; the answers are remembered anyway, since a broken delegate can warn every frame.
class LoadProbe
{
public:
    explicit LoadProbe(QQmlEngine &engine)
        : engine_(&engine)
    { }

    bool fails(const QUrl &url)
    {
        const bool local = url.scheme() == u"qrc" || url.isLocalFile();
        if (!local || !url.path().endsWith(QLatin1String(".qml")) || !engine_)
            return false;
        const auto known = answers_.constFind(url);
        if (known != answers_.constEnd())
            return *known;
        QQmlComponent probe(engine_, url, QQmlComponent::PreferSynchronous);
        const bool failed = probe.isError();
        answers_.insert(url, failed);
        return failed;
    }

private:
    QPointer<QQmlEngine> engine_;
    QHash<QUrl, bool> answers_;
};

// Errors that leave the user without a working screen: a document that cannot be loaded, and
// whatever the engine itself files above warning level. Failing bindings, images that do not
// load and the like are warnings: the screens cope with them.
bool breaksTheInterface(const QQmlError &error, LoadProbe &probe)
{
    if (error.messageType() == QtCriticalMsg || error.messageType() == QtFatalMsg)
        return true;
    const QList<QUrl> documents = documentsNamed(error);
    return std::any_of(documents.cbegin(), documents.cend(), [&](const QUrl &url) { return probe.fails(url); });
}

void reportFrameworkError(const QQmlError &error)
{
    const FrameworkErrorDetails details = detailsOf(error);
    logger().errorLocal(lc::crash, frameworkMessage, details.error, details.stack);
    CrashReportingService::instance().reportFrameworkFatal(details);
}

} // namespace

void installGlobalErrorHandlers()
{
    setUncaughtErrorHandler(&handleUncaught);
    const std::terminate_handler previous = std::set_terminate(&onTerminate);
    if (previous != &onTerminate)
        previousTerminate = previous;
}

void attachFrameworkErrorHandler(QQmlEngine &engine)
{
    // Everything the engine says reaches the console through the log, once.
    engine.setOutputWarningsToStandardError(false);
    auto probe = std::make_shared<LoadProbe>(engine);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [probe](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors) {
            if (breaksTheInterface(error, *probe)) {
                reportFrameworkError(error);
            } else {
                const FrameworkErrorDetails details = detailsOf(error);
                logger().warning(lc::crash, qmlWarningMessage, details.error, details.stack);
            }
        }
    });
}

void reportComponentErrors(const QList<QQmlError> &errors)
{
    for (const QQmlError &error : errors)
        reportFrameworkError(error);
}

} // namespace corvane
