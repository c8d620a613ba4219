#pragma once

#include "base/errorinfo.h"

#include <QString>

namespace corvane {

// What the user-interface framework tells about one of its errors (a QML error, for us).
struct FrameworkErrorDetails
{
    ErrorInfo error;
    // QML keeps no call stack for its errors; this holds the error's source location.
    StackTrace stack;
    // Which part of the framework raised it, e.g. "QML engine".
    QString library;

    bool operator==(const FrameworkErrorDetails &) const = default;
};

} // namespace corvane
