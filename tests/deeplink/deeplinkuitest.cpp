// Deep links through the real program in a real X window (the test runs under its own Xvfb).
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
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

// The profile's stand-in cores reach `priority` as the priority-hosts service.
void usePriorityService(Profile &profile, const QString &priority)
{
    profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), priority);
}

// A catalogue stored as a previous run would have left it.
void storeCatalogue(const Profile &profile, const QString &sourceUrl, int servers)
{
    QByteArray links;
    for (int i = 0; i < servers; ++i)
        links += (i ? "," : "") + QByteArray("\"vless://11111111-2222-3333-4444-555555555555@s") + QByteArray::number(i)
            + ".example:443?type=tcp&security=none#de%3AServer%20" + QByteArray::number(i) + "\"";
    const QByteArray source = sourceUrl.isEmpty() ? "\"manual\",\"source_url\":null"
                                                  : "\"subscription\",\"source_url\":\"" + sourceUrl.toUtf8() + "\"";
    const QByteArray record = "{\"expires_at\":\"2099-01-01T00:00:00.000Z\",\"source\":" + source + ",\"servers\":["
        + links + "],\"traffic_limit_bytes\":null,\"traffic_used_bytes\":null,\"server_nodes\":{}}";
    profile.store(QStringLiteral("subscription_json"), QString::fromUtf8(record));
}

QString programWindow()
{
    return runTool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Corvane VPS$") })
        .split(u'\n', Qt::SkipEmptyParts)
        .value(0);
}

// Gives the keyboard focus to `window` (no window manager runs here, so X does it directly).
void focus(const QString &window)
{
    runTool(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
}

QString rootWindow()
{
    const auto m = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)"))
                       .match(runTool(QStringLiteral("xwininfo"), { QStringLiteral("-root") }));
    return m.captured(1);
}

void pause(Program &program, int ms)
{
    program.waitForOutput(QStringLiteral("never printed"), ms);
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

// A toggle link from a desktop shortcut, handed over by a second start: one link, one action. The
// first connects and the tunnel stays up; the next one disconnects.
TEST(DeeplinkProgram, AToggleLinkConnectsOnceAndTheNextOneDisconnects)
{
    catalogtest::FakeSubscriptionServer priority;
    priority.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"s0.example\"]" });
    Profile profile;
    usePriorityService(profile, priority.url(QString()));
    storeCatalogue(profile, QString(), 2);

    Program first(profile, shotPath("deeplink-toggle-first"));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("host: screenshot saved"))) << first.output.toStdString();
    {
        Program second(profile, { .screenshot = shotPath("deeplink-toggle-second"), .arguments = { QStringLiteral("corvane://toggle") } });
        ASSERT_TRUE(second.waitForExit()) << second.output.toStdString();
        EXPECT_EQ(second.process.exitCode(), 0);
    }
    // No password is stored yet: it is asked for once.
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("ui: dialog shown: sudoPasswordDialog"))) << first.output.toStdString();
    pause(first, 500);
    focus(programWindow());
    runTool(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QString::fromLatin1(Profile::sudoPassword) });
    runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << first.output.toStdString();
    // Whatever else heard the link has had its chance by now.
    pause(first, 7000);
    saveScreen("deeplink-toggle-connected");
    EXPECT_EQ(first.count(QStringLiteral("[Deeplink] Toggle requested from widget")), 1);
    EXPECT_EQ(first.count(QStringLiteral("—— connect ")), 1) << first.output.toStdString();
    EXPECT_EQ(first.count(QStringLiteral("disconnect requested")), 0) << first.output.toStdString();
    EXPECT_EQ(first.count(QStringLiteral("Toggle skipped")), 0);

    {
        Program third(profile, { .screenshot = shotPath("deeplink-toggle-third"), .arguments = { QStringLiteral("corvane://toggle") } });
        ASSERT_TRUE(third.waitForExit()) << third.output.toStdString();
    }
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("[Tunnel] tunnel disconnected"))) << first.output.toStdString();
    pause(first, 3000);
    saveScreen("deeplink-toggle-disconnected");
    EXPECT_EQ(first.count(QStringLiteral("[Deeplink] Toggle requested from widget")), 2);
    EXPECT_EQ(first.count(QStringLiteral("disconnect requested")), 1) << first.output.toStdString();
    EXPECT_EQ(first.count(QStringLiteral("—— connect ")), 1) << first.output.toStdString();
}

// Back in the program after a deep-link import (the browser had the focus): the very first return
// refreshes the traffic, as every later one does.
TEST(DeeplinkProgram, EveryReturnToTheProgramRefreshesTheTrafficTheFirstToo)
{
    catalogtest::FakeSubscriptionServer server;
    server.answer(QStringLiteral("/sub/abc"), { 200, subscriptionBody(3) });
    const QString address = server.url(QStringLiteral("/sub/abc"));
    Profile profile;
    profile.variables.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), QString());
    profile.variables.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), QString());
    // Started from the link with no window manager: the program does not have the focus.
    Program program(profile,
        { .screenshot = shotPath("deeplink-resume"),
            .arguments = { QStringLiteral("corvane://configure?url=")
                + QString::fromUtf8(QUrl::toPercentEncoding(address)) } });
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("ui: message shown: Servers added"))) << program.output.toStdString();
    // The connected screen asks once when it appears; wait until nothing more comes.
    int asked = -1;
    while (asked != server.requestCount()) {
        asked = server.requestCount();
        pause(program, 1500);
    }
    ASSERT_EQ(program.count(QStringLiteral("AppLifecycleState.resumed")), 0) << program.output.toStdString();

    const QString window = programWindow();
    ASSERT_FALSE(window.isEmpty());
    const QString desktop = rootWindow();
    const auto reaches = [&](const QString &text, int times) {
        for (int i = 0; i < 200 && program.count(text) < times; ++i)
            pause(program, 50);
        return program.count(text) >= times;
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        focus(window);
        ASSERT_TRUE(reaches(QStringLiteral("AppLifecycleState.resumed"), round)) << program.output.toStdString();
        for (int i = 0; i < 100 && server.requestCount() == asked; ++i)
            pause(program, 50);
        EXPECT_EQ(server.requestCount(), asked + 1) << program.output.toStdString();
        asked = server.requestCount();
        focus(desktop);
        ASSERT_TRUE(reaches(QStringLiteral("AppLifecycleState.inactive"), round)) << program.output.toStdString();
        pause(program, 300);
    }
    EXPECT_EQ(server.requestCount(), asked);
}

// The fake subscription service needs an event loop, the screen grabs a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
