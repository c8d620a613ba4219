#pragma once

#include "app/platform/cloud/frameworkerrordetails.h"
#include "base/errorinfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// One report as it is kept in the outbox and uploaded. It carries only the error, its stack,
// the reason, the fatal flag, the program's identity and the time: nothing from the user's
// settings or credentials.
struct CrashReport
{
    enum class Kind { error, frameworkFatal };

    Kind kind = Kind::error;
    ErrorInfo error;
    StackTrace stack;
    bool fatal = false;
    std::optional<QString> reason;
    qint64 timeMs = 0; // milliseconds since the epoch, UTC

    static CrashReport fromError(
        const ErrorInfo &error, const StackTrace &stack, bool fatal, const std::optional<QString> &reason);
    static CrashReport fromFrameworkError(const FrameworkErrorDetails &details);

    // The document that is stored and uploaded:
    // {"kind", "fatal", "reason", "error": {"type", "text"}, "stack", "app": {"id", "version",
    //  "build"}, "time"}.
    QByteArray toJson() const;
};

} // namespace corvane
