// Deep links through the real program in a real X window (the test runs under its own Xvfb).
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace corvane::test;

QByteArray subscriptionBody(int servers)
{
    QByteArray links;
    for (int i = 0; i < servers; ++i) {
        if (i > 0)
            links += ',';
        links += "\"vless://11111111-2222-3333-4444-555555555555@s" + QByteArray::number(i)
            + ".example:443?type=tcp&security=none#Server%20" + QByteArray::number(i) + "\"";
    }
    return "{\"expires_at\":\"2099-01-01T00:00:00Z\",\"servers\":[" + links + "]}";
}

// True when a file under `folder` holds `text` (the settings file, wherever Qt puts it).
bool storedUnder(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

TEST(DeeplinkProgram, ASecondStartExitsAtOnceWithoutAWindow)
{
    Profile profile;
    Program first(profile, shotPath("deeplink-first"));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("host: screenshot saved"))) << first.output.toStdString();

    Program second(profile, { .screenshot = shotPath("deeplink-second"), .arguments = { QStringLiteral("corvane://toggle") } });
    ASSERT_TRUE(second.waitForExit()) << second.output.toStdString();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_FALSE(second.output.contains(QStringLiteral("host: screenshot saved")));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Another profile is another user: its program starts on its own.
    Profile other;
    Program third(other, shotPath("deeplink-other-profile"));
    EXPECT_TRUE(third.waitForOutput(QStringLiteral("host: screenshot saved"))) << third.output.toStdString();
}

TEST(DeeplinkProgram, TheFirstProgramHandlesTheLinkOfASecondStart)
{
    Profile profile;
    Program first(profile, shotPath("deeplink-first"));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("host: screenshot saved"))) << first.output.toStdString();

    Program second(profile,
        { .screenshot = shotPath("deeplink-second"), .arguments = { QStringLiteral("corvane://hello-from-second?key=abc") } });
    ASSERT_TRUE(second.waitForExit()) << second.output.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(first.waitForOutput(QStringLiteral("[Deeplink] Ignored URI: corvane://hello-from-second\n")))
        << first.output.toStdString();
}

TEST(DeeplinkProgram, LaunchedWithAConfigureLinkImportsTheSubscription)
{
    catalogtest::FakeSubscriptionServer server;
    server.answer(QStringLiteral("/sub/abc"), { 200, subscriptionBody(3), 1500 });
    const QString address = server.url(QStringLiteral("/sub/abc"));

    Profile profile;
    Program program(profile, { .screenshot = shotPath("deeplink-configure"),
        .arguments = { QStringLiteral("corvane://configure?url=") + QString::fromUtf8(QUrl::toPercentEncoding(address)) } });
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Deeplink] Configure URL received")))
        << program.output.toStdString();
    for (int i = 0; i < 100 && server.requestCount() == 0; ++i)
        program.waitForOutput(QStringLiteral("never printed"), 100);
    ASSERT_EQ(server.requestCount(), 1) << program.output.toStdString();
    EXPECT_EQ(server.received().first().url.path(), QStringLiteral("/sub/abc"));
    // The service answers late, so the progress layer is up now.
    program.waitForOutput(QStringLiteral("never printed"), 700);
    saveScreen("deeplink-configure-importing");

    for (int i = 0; i < 100 && !storedUnder(profile.home(), "s2.example"); ++i)
        program.waitForOutput(QStringLiteral("never printed"), 100);
    EXPECT_TRUE(storedUnder(profile.home(), "s2.example")) << program.output.toStdString();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("ui: message shown: Servers added")))
        << program.output.toStdString();
    program.waitForOutput(QStringLiteral("never printed"), 300);
    saveScreen("deeplink-configure-imported");
}

// A subscription whose first entry is a vmess link around JSON nested a few hundred thousand
// levels deep: the import stores it, the program is killed, and the next start shows the other
// servers instead of crashing on the stored entry at every start.
TEST(DeeplinkProgram, ADeeplyNestedEntrySurvivesImportKillAndRestart)
{
    const QByteArray deep = "vmess://" + (QByteArray(300000, '[') + QByteArray(300000, ']')).toBase64();
    QByteArray body = subscriptionBody(3);
    body.replace("\"servers\":[", "\"servers\":[\"" + deep + "\",");
    catalogtest::FakeSubscriptionServer server;
    server.answer(QStringLiteral("/sub/deep"), { 200, body });
    const QString address = server.url(QStringLiteral("/sub/deep"));

    Profile profile;
    {
        Program program(profile, { .screenshot = shotPath("deeplink-deep-import"),
            .arguments = { QStringLiteral("corvane://configure?url=") + QString::fromUtf8(QUrl::toPercentEncoding(address)) } });
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("ui: message shown: Servers added")))
            << program.output.toStdString();
        for (int i = 0; i < 100 && !storedUnder(profile.home(), "s2.example"); ++i)
            program.waitForOutput(QStringLiteral("never printed"), 100);
        ASSERT_TRUE(storedUnder(profile.home(), "s2.example"));
        program.waitForOutput(QStringLiteral("never printed"), 500);
        saveScreen("deeplink-deep-imported");
        // Killed, not quit: nothing gets a chance to tidy up.
        program.process.kill();
        ASSERT_TRUE(program.waitForExit());
    }

    Program again(profile, shotPath("deeplink-deep-restart"));
    ASSERT_TRUE(again.waitForOutput(QStringLiteral("host: screenshot saved"))) << again.output.toStdString();
    // The stored entry is read, refused and skipped; the record itself stays readable.
    EXPECT_TRUE(again.waitForOutput(QStringLiteral("ServerMapper: failed to parse config URL")))
        << again.output.toStdString();
    again.waitForOutput(QStringLiteral("never printed"), 1500);
    saveScreen("deeplink-deep-restart-servers");
    EXPECT_EQ(again.process.state(), QProcess::Running) << again.output.toStdString();
    EXPECT_FALSE(again.output.contains(QStringLiteral("Stored subscription is unreadable")));
    EXPECT_FALSE(again.output.contains(QStringLiteral("Gating start screen")));
}

// The fake subscription service needs an event loop, the screen grabs a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
