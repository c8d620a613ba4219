// Every system command of the engine has a time limit: one that hangs is abandoned with a log
// line and the next step runs.
#include "tunneltestsupport.h"

#include "links/xrayprofile.h"
#include "engine/macosdnsoverride.h"

#include <QDir>
#include <QFile>

using namespace corvane;
using namespace tunneltest;

namespace {

using namespace std::chrono_literals;

// Holds what the cases share: the servers that "Wi-Fi" must have again after each case, and the
// short limit passed to every command.
class CommandTimeoutTest : public TunnelFixture
{
protected:
    const QString wifi = QStringLiteral("Wi-Fi");
    const QStringList usersWifi { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") };
    // The expected log lines spell this value out as "400 ms", so the two must change together.
    static constexpr std::chrono::milliseconds limit { 400 };

    // The callback writes into the fixture's logs with the area's tag in front, so expected lines
    // start with "[DNS]" or the like. It holds a pointer to the fixture and must not outlive it.
    MacosDnsOverride::LogCallback collect()
    {
        return [this](const corvane::LogArea &area, const QString &message) { logs << area.decorateLocally(message); };
    }
};

TEST_F(CommandTimeoutTest, EachHangingCommandIsAbandonedWithALogLine)
{
    struct Case
    {
        const char *name;
        const char *knob; // the stand-in that hangs
        // For CORVANE_FAKE_NETWORKSETUP_HANG this names the one service that hangs, so the other
        // service can show that the work goes on; the other knobs are just switched on with "1".
        QByteArray value;
        std::function<void()> act;
        QString logLine; // what the user reads
        std::function<void()> check; // what went on afterwards
    };
    const QString pw = QString::fromLatin1(password);
    const QList<Case> cases = {
        { "setting a service during the override", "CORVANE_FAKE_NETWORKSETUP_HANG", "Wi-Fi",
            [this, pw]() { run(MacosDnsOverride::apply(this->collect(), pw, limit)); },
            QStringLiteral(R"([DNS] override "Wi-Fi" failed: sudo networksetup -setdnsservers timed out after 400 ms)"),
            [this]() {
                EXPECT_TRUE(this->logsContain(QStringLiteral(R"([DNS] override "USB 10/100/1000 LAN" -> )")))
                    << "the next service went on";
                EXPECT_TRUE(this->logsContain(QStringLiteral("[DNS] resolver cache flush ok")));
                EXPECT_EQ(MacosDnsOverride::backup().size(), 2) << "the hung service stays in the backup";
            } },
        { "reading a service", "CORVANE_FAKE_NETWORKSETUP_READ_HANG", "1",
            [this, pw]() { run(MacosDnsOverride::apply(this->collect(), pw, limit)); },
            QStringLiteral("[DNS] apply failed: networksetup -getdnsservers timed out after 400 ms"),
            [this]() { EXPECT_EQ(this->dnsOf(this->wifi), this->usersWifi); } },
        { "setting a service during the restore", "CORVANE_FAKE_NETWORKSETUP_HANG", "Wi-Fi",
            [this, pw]() {
                // The override has to succeed first, or there would be nothing to restore. Its
                // callback drops the messages, so the logs hold only lines of the restore.
                qunsetenv("CORVANE_FAKE_NETWORKSETUP_HANG");
                run(MacosDnsOverride::apply([](const corvane::LogArea &, const QString &) {}, pw, limit));
                qputenv("CORVANE_FAKE_NETWORKSETUP_HANG", "Wi-Fi");
                run(MacosDnsOverride::restore(this->collect(), pw, limit));
            },
            QStringLiteral(R"([DNS] restore "Wi-Fi" failed: sudo networksetup -setdnsservers timed out after 400 ms)"),
            [this]() {
                EXPECT_TRUE(this->logsContain(QStringLiteral(R"([DNS] restore "USB 10/100/1000 LAN" -> DHCP ok)")));
                // Two services were backed up; the one that was restored is dropped and the hung
                // one stays, which leaves 1.
                EXPECT_EQ(MacosDnsOverride::backup().size(), 1) << "kept for the next attempt";
            } },
        { "the resolver cache flush", "CORVANE_FAKE_FLUSH_HANG", "1",
            [this, pw]() { run(MacosDnsOverride::flushResolverCache(pw, this->collect(), limit)); },
            QStringLiteral("[DNS] resolver cache flush timed out after 400 ms"), []() {} },
        { "the route check of the TUN", "CORVANE_FAKE_ROUTE_HANG", "1",
            [this]() {
                // The TUN stage is started directly, without a connect before it, so the test lays
                // out the folder and its configuration itself.
                QDir().mkpath(this->writableDir());
                this->copyTemplateTo(this->writableDir() + QStringLiteral("/tun.json"));
                // 1500 ms leaves room for more than one check of 400 ms, so the check below can
                // ask for at least two route commands: a hung check is followed by another, not by
                // the end of the wait.
                auto tunnel = this->makeTunnel({ .tunReadyDeadline = 1500ms, .commandLimit = limit });
                EXPECT_THROW(run(tunnel->runMacTunnel(QStringLiteral("socks://127.0.0.1:10808"))), std::runtime_error);
            },
            QStringLiteral("[TUN] route -n get 1.1.1.1 timed out after 400 ms"),
            [this]() { EXPECT_GE(this->commands().filter(QStringLiteral("route -n get")).size(), 2); } },
        { "the sweep of earlier probe cores", "CORVANE_FAKE_PKILL_HANG", "1",
            [this]() {
                auto tunnel = this->makeTunnel({ .probeBudget = 1000ms, .commandLimit = limit });
                EXPECT_EQ(run(tunnel->probeLink(localLink)), -1);
            },
            QStringLiteral("[probe] pkill of earlier probe cores timed out after 400 ms"), []() {} },
    };
    // All cases run in one fixture, so each starts with empty logs and must leave the DNS state as
    // it found it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        qputenv(c.knob, c.value);
        c.act();
        // The knob is cleared before the restore further down, which would otherwise hang on the
        // same command.
        qunsetenv(c.knob);
        // The list is searched for the whole line, so the wording and the limit must match
        // exactly.
        EXPECT_TRUE(logs.contains(c.logLine)) << logs.join(QLatin1Char('\n')).toStdString();
        c.check();
        // Back to the user's own servers for the next case.
        run(MacosDnsOverride::restore([](const corvane::LogArea &, const QString &) {}, QString::fromLatin1(password), limit));
        // A backup left over would feed the next case's override and restore, so the test stops
        // here instead of going on with misleading results.
        ASSERT_TRUE(MacosDnsOverride::backup().isEmpty());
        EXPECT_EQ(dnsOf(wifi), usersWifi);
    }
}

} // namespace
