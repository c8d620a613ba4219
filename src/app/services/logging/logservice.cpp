/*
 * Sends log messages two ways: to Qt's console logging under the area's category, and to the
 * in-memory AppLogBuffer. The console line carries the error and the stack in its text, while the
 * buffer takes the error as a separate argument and gets no stack. An error passes through
 * errorLocal() first and is then also handed to the crash service.
 */
#include "app/services/logging/logservice.h"

#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/applogbuffer.h"

namespace corvane {

namespace {

// Builds the console text only: message "Fetch failed" with an error of type T and text x becomes
// "Fetch failed | T: x", and a non-empty stack follows on a new line.
QString withDetails(const QString &message, const OptError &error, const OptStack &stack)
{
    QString text = message;
    if (error)
        text += QStringLiteral(" | ") + error->type + QStringLiteral(": ") + error->text;
    if (stack && !stack->isEmpty())
        text += QLatin1Char('\n') + stack->text;
    return text;
}

} // namespace

LogService &logger()
{
    // Allocated once and not deleted, so code that logs during static destruction still finds it.
    static LogService *service = new LogService;
    return *service;
}

void LogService::info(const LogArea &area, const QString &message)
{
    const QString text = area.decorate(message);
    qCInfo(area.category()).noquote() << text;
    AppLogBuffer::instance().record(AppLogLevel::info, text);
}

void LogService::warning(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    const QString text = area.decorate(message);
    qCWarning(area.category()).noquote() << withDetails(text, error, stack);
    AppLogBuffer::instance().record(AppLogLevel::warning, text, error);
}

void LogService::error(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    errorLocal(area, message, error, stack);
    CrashReportingService::instance().reportHandled(error, stack, area.decorate(message));
}

void LogService::errorLocal(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    const QString text = area.decorate(message);
    qCCritical(area.category()).noquote() << withDetails(text, error, stack);
    AppLogBuffer::instance().record(AppLogLevel::error, text, error);
}

void LogService::session(const QString &label)
{
    qCInfo(lc::app.category()).noquote() << "——" << label << "——";
    AppLogBuffer::instance().session(label);
}

} // namespace corvane
