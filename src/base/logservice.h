#pragma once

#include "base/errorinfo.h"
#include "base/logarea.h"

#include <QString>

#include <vector>

namespace corvane {

enum class LogLevel { error, warning, info, debug };

// Where log lines go besides the console: the in-memory log of the logs page, the crash
// reports. Registered once at start-up; the logger sits below them and knows only this.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void record(LogLevel level, const QString &text, const OptError &error) = 0;
    virtual void session(const QString &label) = 0;
};

// Receives what `LogService::error` files as a handled error report.
class HandledErrorSink
{
public:
    virtual ~HandledErrorSink() = default;
    virtual void reportHandled(const OptError &error, const OptStack &stack, const QString &reason) = 0;
};

// The one logging facade. Every message goes to the console under its area's logging category
// (so QT_LOGGING_RULES can filter it) and, with the area's tag, to the registered sinks; `error`
// also files a handled error report.
class LogService
{
public:
    void info(const LogArea &area, const QString &message);
    void warning(const LogArea &area, const QString &message, const OptError &error = std::nullopt,
        const OptStack &stack = std::nullopt);
    void error(const LogArea &area, const QString &message, const OptError &error = std::nullopt,
        const OptStack &stack = std::nullopt);
    // For errors that reach the crash service by another path, so they are not filed twice.
    void errorLocal(const LogArea &area, const QString &message, const OptError &error = std::nullopt,
        const OptStack &stack = std::nullopt);
    void session(const QString &label);

    // Sinks live for the rest of the process; adding one twice has no effect.
    void addSink(LogSink *sink);
    void setHandledErrorSink(HandledErrorSink *sink) { errors_ = sink; }

private:
    void toSinks(LogLevel level, const QString &text, const OptError &error);

    std::vector<LogSink *> sinks_;
    HandledErrorSink *errors_ = nullptr;
};

// The process-wide log service, created on first use.
LogService &logger();

} // namespace corvane
