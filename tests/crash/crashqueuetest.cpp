/*
 * Exercises the path from a logged or uncaught error through the crash service to report files in
 * the outbox. Before the client starts, reports wait in a bounded queue; starting it flushes them,
 * and later ones are filed directly. The table-driven suites cover which log calls produce a
 * report and when a repeated error is dropped. The fixture gives each test an empty outbox and a
 * service that is not ready, so the counts are exact.
 */
#include "crashtestsupport.h"

#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/applogbuffer.h"
#include "base/logservice.h"

#include <QJsonObject>

#include <functional>
#include <vector>

using namespace corvane;
using namespace crashtest;

namespace {

const StackTrace someStack { QStringLiteral("#0 corvane::doWork()\n#1 main") };

class CrashQueue : public CrashFixture
{
};

TEST_F(CrashQueue, KeepsTheNewest100UntilReadyThenSendsThemInOrder)
{
    // 150 errors meet a limit of 100, so failures 0 to 49 are pushed out and 50 to 149 stay.
    for (int i = 0; i < 150; ++i)
        logger().error(
           lc::app, QStringLiteral("[Test] failure %1").arg(i), ErrorInfo::fromText(QStringLiteral("e%1").arg(i)), someStack);
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), 100);
    EXPECT_EQ(outboxCount(), 0) << "nothing may be filed before the client is ready";

    startClient();

    // Fatal on purpose: without a ready client the outbox checks below would say nothing useful.
    ASSERT_TRUE(CrashReportingService::instance().isReady());
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), 0);
    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 100);
    for (int i = 0; i < 100; ++i) {
        // Report 0 is failure 50 and report 99 is failure 149, which proves both that the oldest
        // were dropped and that the order survived the flush.
        EXPECT_EQ(reports[i][QStringLiteral("reason")].toString(), QStringLiteral("[Test] failure %1").arg(i + 50));
        EXPECT_EQ(
            reports[i][QStringLiteral("error")][QStringLiteral("text")].toString(), QStringLiteral("e%1").arg(i + 50));
        EXPECT_FALSE(reports[i][QStringLiteral("fatal")].toBool());
    }
}

TEST_F(CrashQueue, ReportsAfterReadyGoStraightToTheClient)
{
    startClient();
    logger().error(lc::app, QStringLiteral("[Test] late failure"), ErrorInfo::fromText(QStringLiteral("late")), someStack);
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), 0);
    ASSERT_EQ(outboxCount(), 1);
    EXPECT_EQ(outboxReports()[0][QStringLiteral("reason")].toString(), QStringLiteral("[Test] late failure"));
}

// LogService.error files a handled report only when it has both an error and a stack; the log
// entry is written in every case.
struct LoggedError
{
    const char *name;
    OptError error;
    OptStack stack;
    // Expected number of files in the outbox.
    int reports;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LoggedError &value, std::ostream *os)
{
    *os << value.name;
}

class LogServiceErrorReports : public CrashFixture, public ::testing::WithParamInterface<LoggedError>
{
};

TEST_P(LogServiceErrorReports, LogsAlwaysAndReportsOnlyWithAnErrorAndAStack)
{
    startClient();
    const LoggedError &c = GetParam();
    logger().error(lc::app, QStringLiteral("[Test] something broke"), c.error, c.stack);

    const QList<AppLogEntry> entries = AppLogBuffer::instance().snapshot();
    // The buffer was emptied in SetUp, so this also requires that a successful client start logs
    // nothing.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, AppLogLevel::error);
    // The "[Test] " prefix is no longer part of the message. Only the start is compared, as the
    // text after it may differ between the cases.
    EXPECT_TRUE(entries[0].message.startsWith(QStringLiteral("something broke")));
    EXPECT_EQ(outboxCount(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogServiceErrorReports,
    ::testing::Values(LoggedError { "noErrorNoStack", std::nullopt, std::nullopt, 0 },
        LoggedError { "errorWithoutStack", ErrorInfo::fromText(QStringLiteral("x")), std::nullopt, 0 },
        LoggedError { "stackWithoutError", std::nullopt, someStack, 0 },
        LoggedError { "errorAndStack", ErrorInfo::fromText(QStringLiteral("x")), someStack, 1 }),
    [](const auto &info) { return std::string(info.param.name); });

// The 100 ms rule for uncaught errors: a duplicate is dropped and does not move the window.
struct Repeats
{
    const char *name;
    std::vector<std::pair<int, const char *>> raised; // (ms since start, error text)
    int reports;
};

void PrintTo(const Repeats &value, std::ostream *os)
{
    *os << value.name;
}

class DuplicateRule : public CrashFixture, public ::testing::WithParamInterface<Repeats>
{
protected:
    // Raises the table's errors at their times through `raise`.
    void raiseAll(const std::function<void(const QString &)> &raise)
    {
        // Fake time in microseconds. The clock lambda holds a reference to this local, so
        // advancing the variable moves the service's clock without any real waiting.
        qint64 nowUs = 1'000'000'000;
        CrashReportingService::instance().setClockForTests([&nowUs] { return nowUs; });
        startClient();
        const qint64 startUs = nowUs;
        for (const auto &[ms, text] : GetParam().raised) {
            // Times are offsets from the start, not from the previous row: 50 ms becomes startUs +
            // 50,000.
            nowUs = startUs + ms * 1000LL;
            raise(QString::fromUtf8(text));
        }
        // Must happen before nowUs goes out of scope, or the service would keep a clock that reads
        // a dead variable.
        CrashReportingService::instance().setClockForTests(nullptr);
    }
};

TEST_P(DuplicateRule, DropsTheSameUncaughtErrorWithin100Ms)
{
    // The stack is the same for each raise, so only text and time decide whether an error counts
    // as a duplicate.
    raiseAll([](const QString &text) {
        CrashReportingService::instance().reportUncaught(ErrorInfo::fromText(text), someStack);
    });
    EXPECT_EQ(outboxCount(), GetParam().reports);
    for (const QJsonObject &report : outboxReports())
        EXPECT_TRUE(report[QStringLiteral("fatal")].toBool());
}

// A broken delegate fails for every row and frame: framework errors follow the same rule.
TEST_P(DuplicateRule, DropsTheSameFrameworkErrorWithin100Ms)
{
    raiseAll([](const QString &text) {
        CrashReportingService::instance().reportFrameworkFatal(
            FrameworkErrorDetails { ErrorInfo::fromText(text, QStringLiteral("QQmlError")),
                StackTrace { QStringLiteral("#0 qrc:/qt/qml/Corvane/qml/Row.qml:3") }, QStringLiteral("QML engine") });
    });
    EXPECT_EQ(outboxCount(), GetParam().reports);
    for (const QJsonObject &report : outboxReports())
        EXPECT_EQ(report[QStringLiteral("kind")].toString(), QStringLiteral("frameworkFatal"));
}

// The window runs from the last report that was filed. In every60Ms the error at 0 is filed, 60 is
// dropped, 120 is 120 ms after the filed one and goes out, and 180 is only 60 ms after that and is
// dropped: 2 reports. If dropped errors moved the window, the result would be 1. In
// otherErrorBetween the second "boom" is filed after 40 ms because "bang" came between, so only
// the latest error is compared.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateRule,
    ::testing::Values(Repeats { "twiceWithin50Ms", { { 0, "boom" }, { 50, "boom" } }, 1 },
        Repeats { "againAfter150Ms", { { 0, "boom" }, { 50, "boom" }, { 150, "boom" } }, 2 },
        Repeats { "at99MsStillDuplicate", { { 0, "boom" }, { 99, "boom" } }, 1 },
        Repeats { "at100MsNew", { { 0, "boom" }, { 100, "boom" } }, 2 },
        Repeats { "every60Ms", { { 0, "boom" }, { 60, "boom" }, { 120, "boom" }, { 180, "boom" } }, 2 },
        Repeats { "otherErrorBetween", { { 0, "boom" }, { 20, "bang" }, { 40, "boom" } }, 3 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CrashQueue, DuplicateOfAnErrorWithAnotherStackIsNotDropped)
{
    qint64 nowUs = 5'000'000;
    CrashReportingService::instance().setClockForTests([&nowUs] { return nowUs; });
    startClient();
    const ErrorInfo error = ErrorInfo::fromText(QStringLiteral("boom"));
    CrashReportingService::instance().reportUncaught(error, StackTrace { QStringLiteral("#0 a") });
    // 10 ms later, well inside the 100 ms window, so the different stack is the only reason for a
    // second report.
    nowUs += 10'000;
    CrashReportingService::instance().reportUncaught(error, StackTrace { QStringLiteral("#0 b") });
    EXPECT_EQ(outboxCount(), 2);
}

TEST_F(CrashQueue, ResetForgetsTheQueueAndStopsSending)
{
    startClient();
    // Takes a running client back to the state before the start: the next error is queued again,
    // hence one pending and no file.
    CrashReportingService::instance().reset();
    logger().error(lc::app, QStringLiteral("[Test] after reset"), ErrorInfo::fromText(QStringLiteral("x")), someStack);
    EXPECT_FALSE(CrashReportingService::instance().isReady());
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), 1);
    EXPECT_EQ(outboxCount(), 0);
}

} // namespace
