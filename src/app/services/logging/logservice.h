#pragma once

#include "app/services/logging/errorinfo.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcCorvane)

namespace corvane {

// The one logging facade. Every message goes to the console (the "corvane" logging category)
// and to AppLogBuffer; `error` also files a handled crash report.
class LogService
{
public:
    void info(const QString &message);
    void warning(const QString &message, const OptError &error = std::nullopt, const OptStack &stack = std::nullopt);
    void error(const QString &message, const OptError &error = std::nullopt, const OptStack &stack = std::nullopt);
    // For errors that reach the crash service by another path, so they are not filed twice.
    void errorLocal(const QString &message, const OptError &error = std::nullopt, const OptStack &stack = std::nullopt);
    void session(const QString &label);
};

// The process-wide log service, created on first use.
LogService &logger();

} // namespace corvane
