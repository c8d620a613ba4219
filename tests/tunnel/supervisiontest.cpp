// A core that ends by itself: while connected it takes the tunnel down and is reported as a
// loss; while connecting it fails the connect; an asked-for stop is never a loss.
#include "tunneltestsupport.h"

#include "engine/sessionrecord.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <csignal>

using namespace corvane;
using namespace tunneltest;

namespace {

// Has to equal the Wi-Fi servers that TunnelFixture::SetUp() stores, since the tests compare
// against it to see that DNS was put back.
const QStringList usersWifi { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") };

// Both the parsed link and the raw URL come from localLink, so the two fields describe the same
// server.
DesktopConnectOptions optionsFor(const char *sudoPassword)
{
    return DesktopConnectOptions { .link = links::ShareLink::parse(localLink.toStdString()),
        .ipv6Enabled = false,
        .sudoPassword = QString::fromLatin1(sudoPassword),
        .vlessUrl = localLink };
}

// The one live process of this test that runs the executable `name` (0 when none or more).
qint64 onlyProcess(const QString &name)
{
    QList<qint64> found;
    const auto children = liveChildrenOfThisTest();
    // Looks only at the first word of the command line, slash included. A process that has the
    // name among its arguments, or whose own name just ends in it, does not count.
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        if (it.value().section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char('/') + name))
            found << it.key();
    // Two matches give 0 just as none does, so a stray core from an earlier case shows up as a
    // failure and is not signalled by chance.
    return found.size() == 1 ? found[0] : 0;
}

// Looks through the whole history, because a loss could be followed by a plain status.
bool hasLoss(const QList<DesktopTunnelStatus> &statuses)
{
    return std::any_of(statuses.cbegin(), statuses.cend(), [](const DesktopTunnelStatus &s) { return s.loss.has_value(); });
}

class SupervisionTest : public TunnelFixture
{
};

TEST_F(SupervisionTest, ACoreThatEndsWhileConnectedTakesTheTunnelDownAndIsReported)
{
    struct Case
    {
        const char *name;
        const char *core; // its executable
        int signal;
        TunnelPart part;
        int exitCode;
        const char *lastLine; // the end of what it wrote, or empty
    };
    const Case cases[] = {
        { "xray killed", "xray", SIGKILL, TunnelPart::proxyCore, 137, "" },
        { "xray failing", "xray", SIGUSR1, TunnelPart::proxyCore, 2,
            "Failed to serve: app/proxyman/inbound: the stand-in was told to fail" },
        { "sing-box killed", "sing-box", SIGKILL, TunnelPart::tunCore, 137, "" },
        { "sing-box failing", "sing-box", SIGUSR1, TunnelPart::tunCore, 2,
            "FATAL[0042] inbound/tun[tun-in]: the stand-in was told to fail" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and its lists would otherwise carry over and upset the
        // exact counts below.
        statuses.clear();
        logs.clear();
        auto tunnel = makeTunnel();
        run(tunnel->connect(optionsFor(password)));
        ASSERT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::connected() });
        ASSERT_NE(dnsOf(QStringLiteral("Wi-Fi")), usersWifi) << "DNS is overridden";
        const qint64 core = onlyProcess(QString::fromLatin1(c.core));
        // Stops here because kill() with process id 0 would signal the test's own process group.
        ASSERT_NE(core, 0) << liveChildrenOfThisTest().size();

        ::kill(static_cast<pid_t>(core), c.signal);
        // The first status is the connect and the second has to be the loss.
        ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));

        ASSERT_TRUE(statuses[1].loss.has_value());
        EXPECT_EQ(statuses[1].state, DesktopConnectionState::disconnected);
        EXPECT_EQ(statuses[1].loss->part, c.part);
        EXPECT_EQ(statuses[1].loss->exitCode, c.exitCode);
        if (*c.lastLine) {
            // Only the end is compared, since the core may have written other lines before it
            // failed.
            EXPECT_TRUE(statuses[1].loss->lastLines.endsWith(QString::fromLatin1(c.lastLine)))
                << statuses[1].loss->lastLines.toStdString();
        }
        // Everything else was undone before the report, as a disconnect does it.
        EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), usersWifi);
        // This service had no servers of its own before the connect, so restoring it means an
        // empty list and not the Wi-Fi servers.
        EXPECT_TRUE(dnsOf(QStringLiteral("USB 10/100/1000 LAN")).isEmpty());
        EXPECT_FALSE(QFile::exists(writableDir() + QStringLiteral("/dns_backup.json")));
        // A record that stayed behind would describe a session that no longer exists.
        EXPECT_FALSE(QFile::exists(SessionRecord::path()));
        EXPECT_FALSE(tunnel->hasCoreProcess());
        EXPECT_FALSE(tunnel->hasTunProcess());
        EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); })) << liveChildrenOfThisTest().size();
        const QString name = c.part == TunnelPart::proxyCore ? QStringLiteral("xray") : QStringLiteral("sing-box");
        // The log names the executable, so the part from the status is mapped back to its name,
        // giving for example "xray stopped by itself (exit code 137)".
        EXPECT_TRUE(logsContain(QStringLiteral("[VPN] %1 stopped by itself (exit code %2)").arg(name).arg(c.exitCode)));
        if (*c.lastLine) {
            EXPECT_TRUE(logs.contains(QStringLiteral("[%1] %2").arg(name, QString::fromLatin1(c.lastLine))));
        }

        // The same engine connects again, and nothing of the earlier loss comes back.
        run(tunnel->connect(optionsFor(password)));
        // Connected, loss, connected again: exactly three. A late report of the old loss would
        // make it four.
        EXPECT_EQ(statuses.size(), 3);
        EXPECT_EQ(statuses.last(), DesktopTunnelStatus::connected());
        run(tunnel->disconnect());
        EXPECT_EQ(statuses.last(), DesktopTunnelStatus::disconnected());
        // Waits for the processes to go, so that the next case's onlyProcess() finds one core and
        // not two.
        EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
    }
}

TEST_F(SupervisionTest, ACoreThatEndsDuringTheConnectFailsItWithItsExit)
{
    // sing-box listens but its TUN never comes up, so the connect waits in the TUN stage until
    // a deadline no test outlives: only the end of a core can finish it.
    qputenv("CORVANE_FAKE_SINGBOX_NO_TUN", "1");
    struct Case
    {
        const char *name;
        const char *core;
        TunnelPart part;
    };
    const Case cases[] = {
        { "xray", "xray", TunnelPart::proxyCore },
        { "sing-box", "sing-box", TunnelPart::tunCore },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        auto tunnel = makeTunnel({ .tunReadyDeadline = std::chrono::hours(1) });
        std::exception_ptr failure;
        // Set on success and on failure alike, so the wait ends either way and the check of
        // failure below tells the two apart.
        bool over = false;
        // The lambda captures nothing and gets pointers instead, which live in the coroutine's own
        // frame. The exception is caught inside because nobody awaits the task.
        auto connect = [](DesktopTunnel *engine, std::exception_ptr *into, bool *done) -> QCoro::Task<> {
            try {
                co_await engine->connect(optionsFor(TunnelFixture::password));
            } catch (...) {
                *into = std::current_exception();
            }
            *done = true;
        };
        QCoro::Task<> pending = connect(tunnel.get(), &failure, &over);
        // Waits for sing-box in both cases. The xray case thus also hits a connect that has got as
        // far as the TUN stage.
        ASSERT_TRUE(waitUntil([] { return onlyProcess(QStringLiteral("sing-box")) != 0; }));
        ::kill(static_cast<pid_t>(onlyProcess(QString::fromLatin1(c.core))), SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return over; }));

        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const DesktopTunnelException &error) {
            // The failure has to name the stopped core as its cause and carry the same details
            // that a loss while connected would have.
            EXPECT_EQ(error.failure(), DesktopTunnelFailure::coreStopped);
            ASSERT_TRUE(error.loss().has_value());
            EXPECT_EQ(error.loss()->part, c.part);
            EXPECT_EQ(error.loss()->exitCode, 2);
            EXPECT_TRUE(error.loss()->lastLines.contains(QLatin1String("the stand-in was told to fail")));
        } catch (const std::exception &error) {
            // Another kind of exception is recorded as a failure with its text; uncaught, it would
            // say nothing about the case.
            ADD_FAILURE() << "another error: " << error.what();
        }
        // A failed connect reports disconnected, never a loss.
        EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::disconnected() });
        EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), usersWifi);
        EXPECT_FALSE(QFile::exists(SessionRecord::path()));
        EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); })) << liveChildrenOfThisTest().size();
    }
}

TEST_F(SupervisionTest, CoresStoppedOnPurposeAreNoLoss)
{
    // Two ways to end a session on purpose: disconnect() is awaited, while abandon() is a plain
    // call that returns no task.
    enum class Stop { disconnect, abandon };
    struct Case
    {
        const char *name;
        Stop stop;
        bool stubborn; // sing-box ignores the termination signal and is killed by the stop
    };
    const Case cases[] = {
        { "disconnect", Stop::disconnect, false },
        { "disconnect of a stubborn sing-box", Stop::disconnect, true },
        { "abandon", Stop::abandon, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment outlives a case, so the variable is set or removed each time before the
        // cores start and inherit it.
        if (c.stubborn)
            qputenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM", "1");
        else
            qunsetenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM");
        statuses.clear();
        logs.clear();
        // The stubborn sing-box ends only by force, so a limit of 300 milliseconds keeps that case
        // short.
        auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(300) });
        run(tunnel->connect(optionsFor(password)));
        ASSERT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::connected() });
        if (c.stop == Stop::disconnect)
            run(tunnel->disconnect());
        else
            tunnel->abandon();
        ASSERT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); })) << liveChildrenOfThisTest().size();
        // Let the exit notifications reach the engine.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(hasLoss(statuses));
        // Checked next to the statuses because a stop taken for a loss would show in the log as
        // well.
        EXPECT_FALSE(logsContain(QStringLiteral("stopped by itself")));
        if (c.stop == Stop::disconnect) {
            // Only the disconnect has to finish with a disconnected status; the test makes no such
            // demand on abandon().
            EXPECT_EQ(statuses.last(), DesktopTunnelStatus::disconnected());
        }
    }
    qunsetenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM");
}

} // namespace
