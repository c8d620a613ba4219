/*
 * Connects the logger to its two receivers: the shared log buffer and the crash service for
 * handled errors.
 */
#include "app/services/logging/logsinks.h"

#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/applogbuffer.h"
#include "base/logservice.h"

namespace corvane {

void installLogSinks()
{
    logger().addSink(&AppLogBuffer::instance());
    logger().setHandledErrorSink(&CrashReportingService::instance());
}

} // namespace corvane
