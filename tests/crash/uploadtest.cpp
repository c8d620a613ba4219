/*
 * Drives logged errors through the crash reporter to a local fake HTTP server, then checks what
 * arrived there and what is left in the outbox. The upload tests choose an endpoint before the
 * client starts, log an error and wait until counters fed by the reporter's uploadFinished signal
 * reach the expected sum. The counters follow the reporter instance that exists when
 * watchUploads() runs, so it is called after the client has started and again after a restart. The
 * final test uses neither client nor network and checks the file limit of the outbox directly.
 */
#include "crashtestsupport.h"
#include "fakereportserver.h"

#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/cloudcrashreporter.h"
#include "app/platform/cloud/crashoutbox.h"
#include "app/services/crash/crashreportingservice.h"
#include "base/logservice.h"

#include <corvane/buildsettings.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>

using namespace corvane;
using namespace crashtest;

namespace {

const StackTrace someStack { QStringLiteral("#0 corvane::doWork()\n#1 main") };

// Text that is not a JSON object gives an empty object here, so a broken body shows up as failed
// comparisons on missing members.
QJsonObject parse(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

class CrashUpload : public CrashFixture
{
protected:
    // Counts finished upload attempts of the current client.
    void watchUploads()
    {
        QObject::connect(&CloudCrashReporter::instance(), &CloudCrashReporter::uploadFinished,
            [this](const QString &, bool delivered) { (delivered ? delivered_ : failed_)++; });
    }

    int delivered_ = 0;
    int failed_ = 0;
};

TEST_F(CrashUpload, SendsTheReportAsJsonAndDeletesItAfterA2xx)
{
    FakeReportServer server;
    qputenv("CORVANE_CRASH_REPORT_URL", server.url().toUtf8());
    startClient();
    watchUploads();

    logger().error(lc::app, QStringLiteral("[Catalog] Refresh failed"),
        ErrorInfo { QStringLiteral("std::runtime_error"), QStringLiteral("bad json"), ErrorKind::general }, someStack);
    // Waiting for the sum lets a failed upload end the wait as well; the delivered_ check below
    // then names the problem instead of a timeout.
    ASSERT_TRUE(waitUntil([&] { return delivered_ + failed_ == 1; }));

    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(delivered_, 1);
    EXPECT_EQ(outboxCount(), 0);
    EXPECT_EQ(server.received()[0].contentType, QByteArrayLiteral("application/json"));

    const QJsonObject report = parse(server.received()[0].body);
    // Only these members: nothing else about the user or the machine leaves the program.
    const QStringList keys = report.keys();
    // Compared as whole sets, so an added member fails the test just as a missing one does.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
        (QSet<QString> { "kind", "fatal", "reason", "error", "stack", "app", "time" }));
    EXPECT_EQ(report[QLatin1String("kind")].toString(), QStringLiteral("error"));
    EXPECT_FALSE(report[QLatin1String("fatal")].toBool());
    EXPECT_EQ(report[QLatin1String("reason")].toString(), QStringLiteral("[Catalog] Refresh failed"));
    EXPECT_EQ(report[QLatin1String("error")][QLatin1String("type")].toString(), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(report[QLatin1String("error")][QLatin1String("text")].toString(), QStringLiteral("bad json"));
    EXPECT_EQ(report[QLatin1String("stack")].toString(), someStack.text);
    EXPECT_EQ(report[QLatin1String("app")][QLatin1String("id")].toString(), QString::fromUtf8(build::appId));
    EXPECT_EQ(report[QLatin1String("app")][QLatin1String("version")].toString(), QString::fromUtf8(build::version));
    EXPECT_EQ(report[QLatin1String("app")][QLatin1String("build")].toString(), QString::fromUtf8(build::buildNumber));
    EXPECT_TRUE(QDateTime::fromString(report[QLatin1String("time")].toString(), Qt::ISODateWithMs).isValid());
}

TEST_F(CrashUpload, TheApiKeyTravelsAsAHeaderNeverInTheReport)
{
    FakeReportServer server;
    // Keeps the build's other options and replaces the key and the address, so the test knows the
    // exact key to look for in the header and the body.
    CloudOptions options = CloudOptions::fromBuildSettings();
    options.apiKey = QStringLiteral("project-key-123");
    options.crashReportUrl = server.url();
    QCoro::waitFor(CloudApp::initializeApp(options));
    QCoro::waitFor(CrashReportingService::instance().markReady());
    watchUploads();

    logger().error(lc::app, QStringLiteral("[Test] boom"), ErrorInfo::fromText(QStringLiteral("x")), someStack);
    ASSERT_TRUE(waitUntil([&] { return delivered_ == 1; }));
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].apiKey, QByteArrayLiteral("project-key-123"));
    // Searches the raw bytes, so the key would be found at any depth of the JSON.
    EXPECT_FALSE(server.received()[0].body.contains("project-key-123"));
}

// A failed upload keeps the file; the next start sends every left-over, oldest first.
struct Failure
{
    const char *name;
    bool refuseConnection; // otherwise the endpoint answers 500
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// the struct's raw bytes.
void PrintTo(const Failure &value, std::ostream *os)
{
    *os << value.name;
}

class FailedUpload : public CrashUpload, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(FailedUpload, KeepsTheFileAndRetriesAtTheNextStart)
{
    FakeReportServer server;
    QString url = server.url();
    if (GetParam().refuseConnection) {
        // Port 0 lets the system pick a free port. The socket closes when this block ends, so by
        // the time the client starts the address points to a port that was just given up and
        // connections to it are refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/v1/reports").arg(closed.serverPort());
    } else {
        server.setStatus(500);
    }
    qputenv("CORVANE_CRASH_REPORT_URL", url.toUtf8());
    startClient();
    watchUploads();

    // The second error is logged after the first upload has failed, which fixes the age order of
    // the two files that the retry is checked against.
    logger().error(lc::app, QStringLiteral("[Test] first"), ErrorInfo::fromText(QStringLiteral("one")), someStack);
    ASSERT_TRUE(waitUntil([&] { return failed_ == 1; }));
    logger().error(lc::app, QStringLiteral("[Test] second"), ErrorInfo::fromText(QStringLiteral("two")), someStack);
    ASSERT_TRUE(waitUntil([&] { return failed_ == 2; }));
    EXPECT_EQ(delivered_, 0);
    ASSERT_EQ(outboxCount(), 2);

    // Next start, endpoint healthy again.
    CloudApp::resetForTests();
    CrashReportingService::instance().reset();
    server.setStatus(200);
    qputenv("CORVANE_CRASH_REPORT_URL", server.url().toUtf8());
    // With the 500 case the server has already recorded requests, with the refused connection it
    // has not. Counting from this offset makes the checks below hold for both.
    const int before = static_cast<int>(server.received().size());
    startClient();
    // The counters still hold the two failures of the first start; without this the sum would
    // already be 2 and the wait would end before any retry.
    delivered_ = failed_ = 0;
    watchUploads();
    ASSERT_TRUE(waitUntil([&] { return delivered_ + failed_ == 2; }));

    EXPECT_EQ(delivered_, 2);
    EXPECT_EQ(outboxCount(), 0);
    ASSERT_EQ(server.received().size(), before + 2);
    EXPECT_EQ(
        parse(server.received()[before].body)[QLatin1String("reason")].toString(), QStringLiteral("[Test] first"));
    EXPECT_EQ(
        parse(server.received()[before + 1].body)[QLatin1String("reason")].toString(), QStringLiteral("[Test] second"));
}

INSTANTIATE_TEST_SUITE_P(Endpoints, FailedUpload,
    ::testing::Values(Failure { "serverError", false }, Failure { "connectionRefused", true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CrashUpload, WithoutAnEndpointReportsStayInTheOutbox)
{
    startClient();
    // A precondition: with an endpoint set, the count below would prove nothing about reports that
    // have nowhere to go.
    ASSERT_TRUE(CloudCrashReporter::instance().endpoint().isEmpty());
    logger().error(lc::app, QStringLiteral("[Test] kept"), ErrorInfo::fromText(QStringLiteral("x")), someStack);
    // Checked without running the event loop, so the report must be on disk by the time error()
    // returns.
    EXPECT_EQ(outboxCount(), 1);
}

TEST_F(CrashUpload, APlainHttpEndpointOnAnotherHostIsIgnored)
{
    // Plain http itself is not the obstacle: the refused-connection case above uses it with
    // 127.0.0.1. Here the host is another machine, and the endpoint ends up empty.
    qputenv("CORVANE_CRASH_REPORT_URL", "http://reports.example/v1");
    startClient();
    EXPECT_TRUE(CloudCrashReporter::instance().endpoint().isEmpty());
}

TEST(CrashOutboxLimit, KeepsOnlyTheNewestFiles)
{
    QTemporaryDir dir;
    // With a limit of 3, the five writes "0" to "4" must push out "0" and "1". The writes follow
    // each other at once, so the order of files() has to hold even for reports made at nearly the
    // same time.
    const CrashOutbox outbox(dir.path(), 3);
    for (int i = 0; i < 5; ++i)
        outbox.write(
            CrashReport::fromError(ErrorInfo::fromText(QString::number(i)), StackTrace {}, false, std::nullopt));
    const QStringList files = outbox.files();
    ASSERT_EQ(files.size(), 3);
    QStringList texts;
    for (const QString &path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        texts << parse(file.readAll())[QLatin1String("error")][QLatin1String("text")].toString();
    }
    EXPECT_EQ(texts, (QStringList { "2", "3", "4" }));
}

} // namespace
