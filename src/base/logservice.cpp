/*
 * Sends each log line to the console and to the registered sinks. Details are joined to the text
 * only for the console: sinks get the decorated message and the error object, while a stack trace
 * goes no further than the console and, through error(), the handled error sink.
 */
#include "base/logservice.h"

#include <algorithm>

namespace corvane {

namespace {

// The message "failed" with a std::runtime_error "timeout" becomes "failed | std::runtime_error:
// timeout"; a stack follows on new lines.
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
    // Not deleted, so the service still exists while static objects are destroyed at exit.
    static LogService *service = new LogService;
    return *service;
}

void LogService::addSink(LogSink *sink)
{
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
        sinks_.push_back(sink);
}

void LogService::toSinks(LogLevel level, const QString &text, const OptError &error)
{
    for (LogSink *sink : sinks_)
        sink->record(level, text, error);
}

void LogService::info(const LogArea &area, const QString &message)
{
    const QString text = area.decorate(message);
    qCInfo(area.category()).noquote() << text;
    toSinks(LogLevel::info, text, std::nullopt);
}

void LogService::warning(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    const QString text = area.decorate(message);
    qCWarning(area.category()).noquote() << withDetails(text, error, stack);
    toSinks(LogLevel::warning, text, error);
}

void LogService::error(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    errorLocal(area, message, error, stack);
    // Until this sink is set, error() does just what errorLocal() does. A report is filed even
    // when no error object was given, with the decorated message as its reason.
    if (errors_)
        errors_->reportHandled(error, stack, area.decorate(message));
}

void LogService::errorLocal(const LogArea &area, const QString &message, const OptError &error, const OptStack &stack)
{
    const QString text = area.decorate(message);
    qCCritical(area.category()).noquote() << withDetails(text, error, stack);
    toSinks(LogLevel::error, text, error);
}

void LogService::session(const QString &label)
{
    qCInfo(lc::app.category()).noquote() << "——" << label << "——";
    for (LogSink *sink : sinks_)
        sink->session(label);
}

} // namespace corvane
