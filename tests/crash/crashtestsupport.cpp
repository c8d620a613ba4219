/*
 * Shared scaffolding for the crash tests: it isolates each test in a temporary HOME, resets the
 * process-wide services, and reads back the reports that end up in the outbox. It also holds the
 * body of the child process that dies from an escaped exception.
 */
#include "crashtestsupport.h"

#include "base/async.h"
#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/crashoutbox.h"
#include "app/services/crash/crashreportingservice.h"
#include "app/services/crash/globalerrorhandlers.h"
#include "app/services/crash/initializefirebase.h"
#include "app/services/logging/applogbuffer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace crashtest {

using namespace corvane;

// The condition is checked first, so one that already holds returns without running the event
// loop. Callers must assert on the result, as a timeout only returns false.
bool waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer safety(20000);
    while (!done()) {
        if (safety.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

QList<QJsonObject> outboxReports()
{
    QList<QJsonObject> reports;
    for (const QString &path : CrashOutbox(CrashOutbox::defaultDirectory()).files()) {
        QFile file(path);
        // A file that cannot be opened is skipped, so the list can be shorter than outboxCount().
        if (file.open(QIODevice::ReadOnly))
            reports << QJsonDocument::fromJson(file.readAll()).object();
    }
    return reports;
}

int outboxCount()
{
    return static_cast<int>(CrashOutbox(CrashOutbox::defaultDirectory()).files().size());
}

void CrashFixture::SetUp()
{
    ASSERT_TRUE(home_.isValid());
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toLocal8Bit());
    qunsetenv("CORVANE_CRASH_REPORT_URL");
    qunsetenv("CORVANE_REMOTE_CONFIG_URL");
    CloudApp::resetForTests();
    CrashReportingService::instance().resetForTests();
    AppLogBuffer::instance().resetForTests();
}

void CrashFixture::TearDown()
{
    CloudApp::resetForTests();
    CrashReportingService::instance().resetForTests();
    AppLogBuffer::instance().resetForTests();
    // Removes a handler the test may have installed, so it does not act in later tests.
    setUncaughtErrorHandler(nullptr);
    qunsetenv("CORVANE_CRASH_REPORT_URL");
    qputenv("HOME", savedHome_);
}

void CrashFixture::startClient()
{
    QCoro::waitFor(initializeFirebase());
}

int runCrashingChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Installed before the client starts, so the "early" case is covered as well.
    installGlobalErrorHandlers();
    if (qstrcmp(argv[2], "ready") == 0)
        QCoro::waitFor(initializeFirebase());
    throw std::runtime_error("escaped to terminate");
}

} // namespace crashtest
