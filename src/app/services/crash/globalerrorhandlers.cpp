#include "app/services/crash/globalerrorhandlers.h"

#include "base/async.h"
#include "app/platform/cloud/frameworkerrordetails.h"
#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/logservice.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace corvane {

namespace {

const QString uncaughtMessage = QStringLiteral("Uncaught async error");
const QString frameworkMessage = QStringLiteral("A user-interface framework error occurred");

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
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors) {
            const FrameworkErrorDetails details = detailsOf(error);
            logger().errorLocal(lc::crash, frameworkMessage, details.error, details.stack);
            CrashReportingService::instance().reportFrameworkFatal(details);
        }
    });
}

} // namespace corvane
