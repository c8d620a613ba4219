#pragma once
// Placeholder so the tree builds until crash reporting lands; its owner replaces this file.
#include "app/services/logging/errorinfo.h"

namespace corvane {
class CrashReportingService
{
public:
    static CrashReportingService &instance()
    {
        static CrashReportingService s;
        return s;
    }
    void reportHandled(const OptError &, const OptStack &, const QString &) {}
};
} // namespace corvane
