// The DNS override through the stand-in sudo and networksetup, and its crash safety.
#include "tunneltestsupport.h"

#include "engine/macosdnsoverride.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <signal.h>

using namespace corvane;
using namespace tunneltest;

namespace {

// These tests run MacosDnsOverride's apply and restore and compare what they leave in several
// places: the log, the servers dnsOf reports, the in-memory backup and dns_backup.json. That
// backup belongs to the process, not to a test, so a test that fills it ends with a restore;
// otherwise the next one would start with its entries. The crash tests apply in a child process
// and kill it, which leaves the file as the way back to the user's servers. Log lines are checked
// by position, so the order of the services matters.
const QString wifi = QStringLiteral("Wi-Fi");
const QString usb = QStringLiteral("USB 10/100/1000 LAN");
const QString bluetooth = QStringLiteral("Bluetooth PAN");

class DnsOverrideTest : public TunnelFixture
{
protected:
    // The callback appends each decorated message to logs as it comes, so the tests can address
    // lines by index. A different password is passed only to make sudo refuse.
    void apply(const QString &withPassword = QString::fromLatin1(password))
    {
        run(MacosDnsOverride::apply([this](const corvane::LogArea &area, const QString &message) { logs << area.decorateLocally(message); }, withPassword));
    }
    void restore(const QString &withPassword = QString::fromLatin1(password))
    {
        run(MacosDnsOverride::restore([this](const corvane::LogArea &area, const QString &message) { logs << area.decorateLocally(message); }, withPassword));
    }
    QString backupPath() const { return writableDir() + QStringLiteral("/dns_backup.json"); }

    const QStringList publicResolvers = MacosDnsOverride::overrideServers();
    // No test sets these before its first apply, so they have to match what TunnelFixture gives
    // Wi-Fi at the start.
    const QStringList usersWifi { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") };
};

TEST_F(DnsOverrideTest, OverridesEveryEnabledServiceAndRestoresEachOne)
{
    apply();

    // The whole log is compared, so an extra line or another order fails. DHCP is how the log
    // writes an empty server list.
    EXPECT_EQ(logs,
        (QStringList {
            R"([DNS] override "Wi-Fi" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: 192.168.1.1,fd00::1) ok)",
            R"([DNS] override "USB 10/100/1000 LAN" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: DHCP) ok)",
            "[DNS] resolver cache flush ok",
        }));
    EXPECT_EQ(dnsOf(wifi), publicResolvers);
    EXPECT_EQ(dnsOf(usb), publicResolvers);
    EXPECT_EQ(dnsOf(bluetooth), QStringList { QStringLiteral("10.0.0.1") }) << "disabled services stay as they are";
    // USB has no servers of its own but still gets an entry, []. That entry is what tells a
    // restore to clear the override there. The text is compared exactly, so the order of the
    // services counts as well.
    EXPECT_EQ(
        readText(backupPath()), QStringLiteral(R"({"Wi-Fi":["192.168.1.1","fd00::1"],"USB 10/100/1000 LAN":[]})"));
    EXPECT_TRUE(
        commands().contains(QStringLiteral("sudo -S sh -c dscacheutil -flushcache; killall -HUP mDNSResponder")));
    // The list is searched for a whole entry, so the sudo line above cannot satisfy this. It shows
    // that the shell got as far as its second command.
    EXPECT_TRUE(commands().contains(QStringLiteral("killall -HUP mDNSResponder")));

    logs.clear();
    restore();

    EXPECT_EQ(logs,
        (QStringList {
            R"([DNS] restore "Wi-Fi" -> 192.168.1.1,fd00::1 ok)",
            R"([DNS] restore "USB 10/100/1000 LAN" -> DHCP ok)",
            "[DNS] resolver cache flush ok",
        }));
    EXPECT_EQ(dnsOf(wifi), usersWifi);
    EXPECT_TRUE(dnsOf(usb).isEmpty());
    // An empty list cannot be passed as no arguments: networksetup wants the word empty to clear
    // the servers.
    EXPECT_TRUE(commands().contains(QStringLiteral("networksetup -setdnsservers USB 10/100/1000 LAN empty")));
    EXPECT_TRUE(commands().filter(QStringLiteral("Bluetooth")).isEmpty());
    EXPECT_FALSE(QFile::exists(backupPath()));
    EXPECT_TRUE(MacosDnsOverride::backup().isEmpty());
}

TEST_F(DnsOverrideTest, ServersThatLookLikeAnEarlierOverrideComeBackFromTheFileOrAsEmpty)
{
    struct Case
    {
        const char *name;
        QByteArray backupFile; // empty: no file
        QStringList restoredWifi;
        QString previousInLog;
    };
    // Wi-Fi already has the public resolvers, so they cannot be taken for the user's own. The last
    // file is valid JSON, but with a string where a list belongs, and counts as holding no
    // servers.
    const QList<Case> cases = {
        { "from the file", R"({"Wi-Fi":["192.168.1.1","fd00::1"]})", usersWifi, "192.168.1.1,fd00::1" },
        { "no file", {}, {}, "DHCP" },
        { "file without the service", R"({"Ethernet":["10.9.9.9"]})", {}, "DHCP" },
        { "unreadable file", R"({"Wi-Fi":"192.168.1.1"})", {}, "DHCP" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        setDns(wifi, publicResolvers);
        // Each case decides for itself whether a file exists, whatever the round before it left.
        QFile::remove(backupPath());
        if (!c.backupFile.isEmpty()) {
            QDir().mkpath(writableDir());
            writeText(backupPath(), c.backupFile);
        }

        apply();
        // The recovery note appears even when nothing was found: without a file the line reads
        // "prev: DHCP, recovered from backup".
        EXPECT_EQ(logs.value(0),
            QStringLiteral(R"([DNS] override "Wi-Fi" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: %1, recovered from backup) ok)")
                .arg(c.previousInLog));
        restore();
        EXPECT_EQ(dnsOf(wifi), c.restoredWifi);
    }
}

TEST_F(DnsOverrideTest, AFailingServiceIsLoggedAndKeptWhileTheOthersGoOn)
{
    qputenv("CORVANE_FAKE_NETWORKSETUP_FAIL", wifi.toUtf8());
    apply();
    EXPECT_EQ(logs.value(0),
        QStringLiteral(R"([DNS] override "Wi-Fi" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: 192.168.1.1,fd00::1) FAIL)"));
    EXPECT_TRUE(logs.value(1).endsWith(QLatin1String(") ok")));
    EXPECT_EQ(dnsOf(usb), publicResolvers);
    // Wi-Fi's command failed, yet its entry stays beside USB's, which makes two. The restore below
    // needs both.
    ASSERT_EQ(MacosDnsOverride::backup().size(), 2);

    logs.clear();
    restore();
    EXPECT_EQ(logs.value(0), QStringLiteral(R"([DNS] restore "Wi-Fi" -> 192.168.1.1,fd00::1 FAIL)"));
    EXPECT_EQ(logs.value(1), QStringLiteral(R"([DNS] restore "USB 10/100/1000 LAN" -> DHCP ok)"));
    EXPECT_EQ(logs.value(2), QStringLiteral("[DNS] 1 service(s) not restored; kept for the next attempt"));
    // With the failure lifted, the second restore can finish and leave the backup empty for the
    // next test.
    qunsetenv("CORVANE_FAKE_NETWORKSETUP_FAIL");
    restore();
    EXPECT_TRUE(MacosDnsOverride::backup().isEmpty());
}

// A restore keeps what it could not put back, in memory and on disk, until a later attempt works.
TEST_F(DnsOverrideTest, WhatCouldNotBeRestoredIsKeptAndRetriedUntilItIs)
{
    setServices({ wifi, usb, QStringLiteral("Ethernet") });
    setDns(QStringLiteral("Ethernet"), { QStringLiteral("10.1.1.1") });
    apply();
    struct Attempt
    {
        const char *name;
        QByteArray failing; // CORVANE_FAKE_NETWORKSETUP_FAIL
        QStringList kept; // services left in the backup, in order
    };
    // The second failure starts from a backup that has already shrunk. The three entries become
    // Wi-Fi alone, stay so for a round, and then go together with the file.
    const QList<Attempt> attempts = {
        { "Wi-Fi fails", wifi.toUtf8(), { wifi } },
        { "Wi-Fi fails again", wifi.toUtf8(), { wifi } },
        { "it works", QByteArray(), {} },
    };
    for (const Attempt &a : attempts) {
        SCOPED_TRACE(a.name);
        qputenv("CORVANE_FAKE_NETWORKSETUP_FAIL", a.failing);
        restore();
        QStringList kept;
        for (const auto &entry : MacosDnsOverride::backup())
            kept << entry.first;
        EXPECT_EQ(kept, a.kept);
        EXPECT_EQ(QFile::exists(backupPath()), !a.kept.isEmpty());
        if (!a.kept.isEmpty()) {
            // The file is rewritten along with the map: USB and Ethernet, already put back, are no
            // longer in it.
            EXPECT_EQ(readText(backupPath()), QStringLiteral(R"({"Wi-Fi":["192.168.1.1","fd00::1"]})"));
        }
    }
    EXPECT_EQ(dnsOf(wifi), usersWifi);
    EXPECT_TRUE(dnsOf(usb).isEmpty());
    EXPECT_EQ(dnsOf(QStringLiteral("Ethernet")), QStringList { QStringLiteral("10.1.1.1") });
}

TEST_F(DnsOverrideTest, AWrongPasswordFailsEveryCommandAndTheFlush)
{
    apply(QStringLiteral("wrong"));
    EXPECT_EQ(logs.filter(QStringLiteral(") FAIL")).size(), 2);
    EXPECT_EQ(logs.last(), QStringLiteral("[DNS] resolver cache flush exit=1"));
    EXPECT_EQ(dnsOf(wifi), usersWifi);
    // The failed services are still in the backup, so this restore, with the right password,
    // clears them.
    restore();
}

TEST_F(DnsOverrideTest, AFailingFlushReportsItsExitCode)
{
    qputenv("CORVANE_FAKE_FLUSH_EXIT", "3");
    apply();
    // A code other than the 1 of a refused password shows that the flush's own exit code is
    // reported.
    EXPECT_EQ(logs.last(), QStringLiteral("[DNS] resolver cache flush exit=3"));
    restore();
}

TEST_F(DnsOverrideTest, WithoutNetworksetupTheApplyFailsWithOneLine)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    apply();
    // PATH is put back before the first assertion, because a failing ASSERT leaves the test at
    // once.
    qputenv("PATH", path);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QLatin1String("[DNS] apply failed: "))) << logs[0].toStdString();
    EXPECT_FALSE(QFile::exists(backupPath()));
}

TEST_F(DnsOverrideTest, ARestoreWithNothingToRestoreRunsNoCommand)
{
    restore();
    // Not even the resolver cache is flushed, although a restore with work to do ends with a
    // flush.
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(logs.isEmpty());
}

// Runs this test program as a separate process that applies the override, and kills it.
class KilledHelper
{
public:
    explicit KilledHelper(const QByteArray &sudoPassword)
    {
        process_.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(dnsChildSwitch) });
        process_.waitForStarted();
        process_.write(sudoPassword + '\n');
        process_.closeWriteChannel();
    }
    bool appliedEverything()
    {
        // Output is collected across calls, so a word split between two reads is still found. An
        // early exit also ends the wait, and the second check tells it from success.
        return waitUntil([this] {
            output_ += process_.readAllStandardOutput();
            return output_.contains("applied") || process_.state() == QProcess::NotRunning;
        }) && output_.contains("applied");
    }
    // SIGKILL for the helper and whatever it had running.
    void kill()
    {
        // The descendants are listed while the helper is alive. Once it is dead they get another
        // parent and can no longer be found from its process id.
        const auto below = liveDescendants(process_.processId());
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            ::kill(static_cast<pid_t>(it.key()), SIGKILL);
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    QByteArray output_;
};

TEST_F(DnsOverrideTest, AKilledProcessLeavesTheBackupAndTheNextRunRecoversTheUsersServers)
{
    KilledHelper helper(password);
    ASSERT_TRUE(helper.appliedEverything());
    helper.kill();

    EXPECT_EQ(dnsOf(wifi), publicResolvers);
    EXPECT_EQ(
        readText(backupPath()), QStringLiteral(R"({"Wi-Fi":["192.168.1.1","fd00::1"],"USB 10/100/1000 LAN":[]})"));

    // This process never applied anything: its own backup map is empty.
    ASSERT_TRUE(MacosDnsOverride::backup().isEmpty());
    // This apply finds the public resolvers in place and takes the previous servers from the file,
    // including USB's empty list.
    apply();
    EXPECT_EQ(logs.value(0),
        QStringLiteral(R"([DNS] override "Wi-Fi" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: 192.168.1.1,fd00::1, )"
                       R"(recovered from backup) ok)"));
    EXPECT_EQ(logs.value(1),
        QStringLiteral(R"([DNS] override "USB 10/100/1000 LAN" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: DHCP, )"
                       R"(recovered from backup) ok)"));
    restore();
    EXPECT_EQ(dnsOf(wifi), usersWifi);
    EXPECT_TRUE(dnsOf(usb).isEmpty());
    EXPECT_FALSE(QFile::exists(backupPath()));
}

TEST_F(DnsOverrideTest, AProcessKilledHalfwayThroughTheOverrideLosesNoServers)
{
    setServices({ wifi, QStringLiteral("Ethernet") });
    setDns(QStringLiteral("Ethernet"), { QStringLiteral("10.1.1.1") });
    // Wi-Fi comes first and completes, then the helper hangs on Ethernet, which gives a fixed
    // point at which to kill it.
    qputenv("CORVANE_FAKE_NETWORKSETUP_HANG", "Ethernet");
    KilledHelper helper(password);
    ASSERT_TRUE(waitUntil([this] {
        return commands().contains(QStringLiteral("networksetup -setdnsservers Ethernet 1.1.1.1 1.0.0.1 8.8.8.8"));
    }));
    helper.kill();
    // The apply below runs the same Ethernet command and would hang as well.
    qunsetenv("CORVANE_FAKE_NETWORKSETUP_HANG");

    // Wi-Fi was changed before the process died; its servers are on disk all the same.
    EXPECT_EQ(dnsOf(wifi), publicResolvers);
    // The helper died inside the loop over the services, so a backup written only after that loop
    // would not exist.
    ASSERT_TRUE(QFile::exists(backupPath()));

    apply();
    restore();
    EXPECT_EQ(dnsOf(wifi), usersWifi);
    EXPECT_EQ(dnsOf(QStringLiteral("Ethernet")), QStringList { QStringLiteral("10.1.1.1") });
}

} // namespace
