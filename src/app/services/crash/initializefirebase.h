#pragma once

#include <QCoro/QCoroTask>

namespace corvane {

// Starts the remote-configuration and crash-report client with the product's project options
// (build settings, endpoints overridable by CORVANE_CRASH_REPORT_URL and
// CORVANE_REMOTE_CONFIG_URL), then lets CrashReportingService send what it queued. Never
// fails: when the client cannot start, reports stay queued, "Firebase.initializeApp failed;
// skipping update check" is logged as a warning, and the task still completes, so work chained
// on it always runs.
QCoro::Task<> initializeFirebase();

} // namespace corvane
