#pragma once

#include "base/errorinfo.h"
#include "base/logarea.h"

#include <QString>

namespace corvane {

// The one logging facade. Every message goes to the console under its area's logging category
// (so QT_LOGGING_RULES can filter it) and, with the area's tag, to AppLogBuffer; `error` also
// files a handled crash report.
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
};

// The process-wide log service, created on first use.
LogService &logger();

} // namespace corvane
