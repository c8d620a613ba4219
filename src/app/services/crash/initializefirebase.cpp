/*
 * Starts the cloud client and then releases the queued crash reports, in that order because
 * markReady() sends through the client. An exception from either step ends in the same warning and
 * does not reach the caller.
 */
#include "app/services/crash/initializefirebase.h"

#include "app/platform/cloud/cloudapp.h"
#include "app/services/crash/crashreportingservice.h"
#include "base/logservice.h"

namespace corvane {

QCoro::Task<> initializeFirebase()
{
    OptError failure;
    OptStack failureStack;
    try {
        co_await CloudApp::initializeApp(CloudOptions::fromBuildSettings());
        co_await CrashReportingService::instance().markReady();
    } catch (...) {
        failure = ErrorInfo::fromCurrentException();
        failureStack = StackTrace::current();
    }
    if (failure) {
        // Returns the service to queueing, so later reports wait in memory, where
        // persistPendingForExit() can still pick them up.
        CrashReportingService::instance().reset();
        logger().warning(lc::crash, QStringLiteral("Firebase.initializeApp failed; skipping update check"), failure, failureStack);
    }
}

} // namespace corvane
