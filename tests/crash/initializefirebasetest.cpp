/*
 * Looks at the start of the cloud client from its failing side and at the settings that decide
 * where reports go. The first test makes the start fail and checks that the start still completes,
 * warns, and leaves errors in the bounded queue with nothing sent. The others check how
 * environment variables replace the built-in endpoints and which URLs are acceptable at all.
 */
#include "crashtestsupport.h"
#include "fakereportserver.h"

#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/cloudoptions.h"
#include "app/services/crash/crashreportingservice.h"
#include "app/services/logging/applogbuffer.h"
#include "base/logservice.h"

#include <corvane/buildsettings.h>

#include <QFile>

using namespace corvane;
using namespace crashtest;

namespace {

const StackTrace someStack { QStringLiteral("#0 corvane::doWork()") };

class InitializeFirebase : public CrashFixture
{
};

TEST_F(InitializeFirebase, AClientThatCannotStartSendsNothingAndLogsTheWarning)
{
    // A server that would answer, so an empty list at the end means nothing was sent, not that
    // there was nowhere to send it.
    FakeReportServer server;
    qputenv("CORVANE_CRASH_REPORT_URL", server.url().toUtf8());
    // The writable directory cannot exist when HOME is a plain file.
    const QString fileHome = home_.filePath(QStringLiteral("not-a-directory"));
    {
        // The inner scope closes the file, which exists on disk before HOME points to it.
        QFile file(fileHome);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qputenv("HOME", fileHome.toLocal8Bit());

    // Queued before the start, so the failed start has something it could wrongly send.
    logger().error(lc::app, QStringLiteral("[Test] before start"), ErrorInfo::fromText(QStringLiteral("early")), someStack);
    startClient(); // completes although the client failed

    EXPECT_FALSE(CloudApp::isInitialized());
    EXPECT_FALSE(CrashReportingService::instance().isReady());
    // The buffer also holds the error logged above, so the warning is searched for and not
    // expected at a fixed position.
    bool warned = false;
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        warned = warned
            || (entry.level == AppLogLevel::warning
                && entry.message.startsWith(QStringLiteral("Firebase.initializeApp failed; skipping update check")));
    EXPECT_TRUE(warned);

    // Later errors queue up (bounded) and are never sent.
    for (int i = 0; i < 120; ++i)
        logger().error(
           lc::app, QStringLiteral("[Test] after start"), ErrorInfo::fromText(QStringLiteral("late %1").arg(i)), someStack);
    // One early error and 120 late ones make 121, so the queue has overflowed and sits exactly at
    // its limit.
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), CrashReportingService::maxPending);
    // Gives a request that was wrongly issued a chance to reach the server before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.received().isEmpty());
}

// The two endpoint overrides of the build settings, as the README documents them.
struct Override
{
    const char *name;
    const char *variable;
    // Unset and empty are different cases, which a plain byte array could not tell apart.
    std::optional<QByteArray> value; // nullopt: not set
    // A pointer to member lets one test body read either endpoint field.
    QString CloudOptions::*field;
    QString expected;
};

void PrintTo(const Override &value, std::ostream *os)
{
    *os << value.name;
}

class EndpointOverrides : public CrashFixture, public ::testing::WithParamInterface<Override>
{
};

TEST_P(EndpointOverrides, EnvironmentReplacesTheBuiltEndpoint)
{
    const Override &c = GetParam();
    // An empty value still takes this branch, because the optional holds something.
    if (c.value)
        qputenv(c.variable, *c.value);
    else
        qunsetenv(c.variable);
    EXPECT_EQ(CloudOptions::fromBuildSettings().*(c.field), c.expected);
    qunsetenv(c.variable);
}

// Unset falls back to the endpoint from the build, while a variable set to empty gives an empty
// URL, not the fallback.
INSTANTIATE_TEST_SUITE_P(Cases, EndpointOverrides,
    ::testing::Values(Override { "crashUnset", "CORVANE_CRASH_REPORT_URL", std::nullopt, &CloudOptions::crashReportUrl,
                          QString::fromUtf8(build::crashReportUrl) },
        Override { "crashSet", "CORVANE_CRASH_REPORT_URL", QByteArray("http://127.0.0.1:9/r"),
            &CloudOptions::crashReportUrl, QStringLiteral("http://127.0.0.1:9/r") },
        Override { "crashEmptySwitchesOff", "CORVANE_CRASH_REPORT_URL", QByteArray(""), &CloudOptions::crashReportUrl,
            QString() },
        Override { "remoteUnset", "CORVANE_REMOTE_CONFIG_URL", std::nullopt, &CloudOptions::remoteConfigUrl,
            QString::fromUtf8(build::remoteConfigUrl) },
        Override { "remoteSet", "CORVANE_REMOTE_CONFIG_URL", QByteArray("https://config.example/v1"),
            &CloudOptions::remoteConfigUrl, QStringLiteral("https://config.example/v1") }),
    [](const auto &info) { return std::string(info.param.name); });

struct Endpoint
{
    const char *url;
    bool acceptable;
};

TEST(CloudEndpoints, OnlyHttpsOrLoopbackHttpCarriesReports)
{
    const Endpoint cases[] = {
        { "https://reports.example/v1", true },
        { "http://127.0.0.1:8080/r", true },
        { "http://localhost/r", true },
        { "http://[::1]:9000/r", true },
        { "http://reports.example/v1", false },
        { "http://10.0.0.5/r", false },
        { "ftp://127.0.0.1/r", false },
        { "not a url", false },
    };
    for (const Endpoint &c : cases)
        EXPECT_EQ(CloudOptions::isAcceptableEndpoint(QUrl(QString::fromUtf8(c.url))), c.acceptable) << c.url;
}

} // namespace
