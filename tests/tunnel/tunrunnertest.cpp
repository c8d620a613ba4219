// The TUN stage on its own: sing-box with and without sudo, readiness, and the stop.
#include "tunneltestsupport.h"

#include "engine/macosdnsoverride.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <signal.h>

using namespace corvane;
using namespace tunneltest;

namespace {

class TunRunnerTest : public TunnelFixture
{
protected:
    void SetUp() override
    {
        TunnelFixture::SetUp();
        tunJson = writableDir() + QStringLiteral("/tun.json");
        // A configuration left from an earlier start; a start without a link must not touch it.
        QDir().mkpath(writableDir());
        // The copy listens on this test's port, the one makeTunnel gives the engine, so a start
        // that leaves the file as it is still finds its listener.
        copyTemplateTo(tunJson);
    }

    QString tunJson;
    // The comparison covers order too: a restore that swapped the two servers would fail.
    const QStringList usersWifi { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") };
};

TEST_F(TunRunnerTest, WithoutPasswordSingBoxRunsDirectlyAndDnsIsLeftAlone)
{
    const QString before = readText(tunJson);
    auto tunnel = makeTunnel();

    // Neither a password nor a link is passed, so this start has no use for sudo and no reason to
    // rewrite the configuration.
    run(tunnel->runMacTunnel(QStringLiteral("socks://127.0.0.1:10808")));

    EXPECT_TRUE(tunnel->hasTunProcess());
    EXPECT_EQ(readText(tunJson), before);
    EXPECT_TRUE(commands().filter(QStringLiteral("sudo")).isEmpty());
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), usersWifi);

    run(tunnel->runMacTunnel(QString()));
    EXPECT_FALSE(tunnel->hasTunProcess());
    EXPECT_TRUE(commands().filter(QStringLiteral("sudo")).isEmpty()) << "a stop without password only signals";
    // Processes end some time after their signal, so the list is polled, not read once.
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
}

TEST_F(TunRunnerTest, AListenerWithoutAUtunRouteIsNotReady)
{
    // Child processes inherit the environment, so the switch has to be set before the tunnel
    // starts its sing-box.
    qputenv("CORVANE_FAKE_SINGBOX_NO_TUN", "1");
    auto tunnel = makeTunnel({ .tunReadyDeadline = std::chrono::milliseconds(1500) });

    // The run helper raises the task's error again here, outside the coroutine, where EXPECT_THROW
    // can catch it.
    EXPECT_THROW(run(tunnel->runMacTunnel(
                     QStringLiteral("socks://127.0.0.1:10808"), { .sudoPassword = QString::fromLatin1(password) })),
        std::runtime_error);

    EXPECT_GE(commands().filter(QStringLiteral("route -n get 1.1.1.1")).size(), 2) << "it kept polling";
    EXPECT_FALSE(tunnel->hasTunProcess());
    EXPECT_TRUE(commands().filter(QStringLiteral("kill -KILL")).isEmpty()) << "sudo passed the termination on";
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), usersWifi);
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
}

// The stop: the termination signal through sudo, never a kill of sudo itself; a sing-box that
// ignores it is killed as root by pid, and only that one.
TEST_F(TunRunnerTest, ASingBoxThatIgnoresTheTerminationIsKilledAsRootByPidAndNothingElse)
{
    // Another program's sing-box must survive our disconnect.
    QProcess foreign;
    foreign.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("CORVANE_FAKE_STATE_DIR"));
        environment.remove(QStringLiteral("CORVANE_FAKE_SINGBOX_IGNORE_TERM"));
        return environment;
    }());
    const QString foreignConfig = stateDir() + QStringLiteral("/foreign.json");
    writeText(foreignConfig, "{}");
    // It starts from the folder of the fakes, while the engine's sing-box starts from the
    // resources folder. The path therefore tells the two apart below.
    foreign.start(
        QStringLiteral(CORVANE_FAKES_BIN "/sing-box"), { QStringLiteral("run"), QStringLiteral("-c"), foreignConfig });
    ASSERT_TRUE(foreign.waitForStarted());

    qputenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM", "1");
    auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(500) });
    run(tunnel->runMacTunnel(QStringLiteral("socks://127.0.0.1:10808"),
        { .sudoPassword = QString::fromLatin1(password), .vlessUrl = localLink }));
    ASSERT_TRUE(tunnel->hasTunProcess());
    qint64 ours = 0;
    const auto running = liveChildrenOfThisTest();
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        // The command line of sudo also contains "sing-box run", but later in the text. Matching
        // the start picks sing-box itself, whose pid the kill must name.
        if (it.value().startsWith(resourcesDir() + QStringLiteral("/sing-box run")))
            ours = it.key();
    }
    ASSERT_NE(ours, 0);
    run(tunnel->runMacTunnel(QString()));

    EXPECT_EQ(commands().filter(QStringLiteral("sudo -S kill -KILL %1").arg(ours)).size(), 1)
        << commands().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(commands().filter(QStringLiteral("pkill")).isEmpty()) << "never by name";
    // The foreign sing-box is a child of this test as well, but runs on foreign.json, so looking
    // for tun.json leaves it out.
    EXPECT_TRUE(waitUntil([] {
        const auto children = liveChildrenOfThisTest();
        return std::none_of(children.cbegin(), children.cend(),
            [](const QString &command) { return command.contains(QLatin1String("tun.json")); });
    }));
    EXPECT_EQ(foreign.state(), QProcess::Running);
    foreign.kill();
    foreign.waitForFinished();
}

// The destructor (the program ending while connected) gives sudo the termination signal only.
TEST_F(TunRunnerTest, AnEngineThatGoesAwayLeavesNoRootSingBoxBehind)
{
    auto tunnel = makeTunnel();
    run(tunnel->runMacTunnel(QStringLiteral("socks://127.0.0.1:10808"),
        { .sudoPassword = QString::fromLatin1(password), .vlessUrl = localLink }));
    ASSERT_TRUE(tunnel->hasTunProcess());
    const auto before = liveChildrenOfThisTest();
    ASSERT_EQ(std::count_if(before.cbegin(), before.cend(),
                  [](const QString &command) { return command.contains(QLatin1String("sing-box run")); }),
        2) << "sudo and sing-box";
    // No stop was asked for, so only the destructor can end the two processes.
    tunnel.reset();
    EXPECT_TRUE(waitUntil([] {
        const auto children = liveChildrenOfThisTest();
        return std::none_of(children.cbegin(), children.cend(),
            [](const QString &command) { return command.contains(QLatin1String("sing-box run")); });
    }));
    // The DNS stays overridden for the next start to restore; put it back here.
    run(MacosDnsOverride::restore([](const corvane::LogArea &, const QString &) {}, QString::fromLatin1(password)));
}

TEST_F(TunRunnerTest, AStopRestoresDnsEvenWhenSingBoxIsAlreadyGone)
{
    auto tunnel = makeTunnel();
    run(tunnel->runMacTunnel(QStringLiteral("socks://127.0.0.1:10808"),
        { .sudoPassword = QString::fromLatin1(password), .vlessUrl = localLink }));
    ASSERT_EQ(dnsOf(QStringLiteral("Wi-Fi")), MacosDnsOverride::overrideServers());

    const auto children = liveChildrenOfThisTest();
    // This matches both sudo and sing-box, so the process the engine started dies from SIGKILL
    // too, which is the signal 9 in the log line below.
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        if (it.value().contains(QLatin1String("sing-box run")))
            ::kill(static_cast<pid_t>(it.key()), SIGKILL);
    }
    // The engine learns of the death through the event loop, so it needs a turn before the stop.
    ASSERT_TRUE(waitUntil([&] { return !tunnel->hasTunProcess(); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[sing-box] ended by signal 9")));

    // Commands of the start are dropped so that the last check sees those of the stop alone.
    clearCommands();
    run(tunnel->runMacTunnel(QString()));
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), usersWifi);
    EXPECT_TRUE(commands().filter(QStringLiteral("kill -")).isEmpty()) << "no process, no forced stop";
}

} // namespace
