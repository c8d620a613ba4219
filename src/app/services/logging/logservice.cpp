#include "app/services/logging/logservice.h"

#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/applogbuffer.h"

Q_LOGGING_CATEGORY(lcCorvane, "corvane")

namespace corvane {

namespace {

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
    static LogService *service = new LogService;
    return *service;
}

void LogService::info(const QString &message)
{
    qCInfo(lcCorvane).noquote() << message;
    AppLogBuffer::instance().record(AppLogLevel::info, message);
}

void LogService::warning(const QString &message, const OptError &error, const OptStack &stack)
{
    qCWarning(lcCorvane).noquote() << withDetails(message, error, stack);
    AppLogBuffer::instance().record(AppLogLevel::warning, message, error);
}

void LogService::error(const QString &message, const OptError &error, const OptStack &stack)
{
    errorLocal(message, error, stack);
    CrashReportingService::instance().reportHandled(error, stack, message);
}

void LogService::errorLocal(const QString &message, const OptError &error, const OptStack &stack)
{
    qCCritical(lcCorvane).noquote() << withDetails(message, error, stack);
    AppLogBuffer::instance().record(AppLogLevel::error, message, error);
}

void LogService::session(const QString &label)
{
    qCInfo(lcCorvane).noquote() << "——" << label << "——";
    AppLogBuffer::instance().session(label);
}

} // namespace corvane
