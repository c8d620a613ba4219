// Undoing what an earlier session left behind: the session record, the recovery at start-up and
// before a connect, and a stale sing-box on the TUN's listener.
#include "tunneltestsupport.h"

#include "links/xrayprofile.h"
#include "engine/macosdnsoverride.h"
#include "engine/processtable.h"
#include "engine/sessionrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <signal.h>

using namespace corvane;
using namespace tunneltest;

namespace {

// The names must match those TunnelFixture::SetUp gives to setServices and setDns, since dnsOf
// looks a service up by its exact name. SetUp stores no servers for the USB one, so dnsOf gives an
// empty list for it.
const QString wifi = QStringLiteral("Wi-Fi");
const QString usb = QStringLiteral("USB 10/100/1000 LAN");

// This test program run again as a process that connects and then dies by SIGKILL, as a
// crashed or force-quit program would: its cores live on, orphaned.
class KilledConnection
{
public:
    // The child inherits the environment as it is now, so the fixture's variables and any
    // CORVANE_FAKE_ knob have to be set before this object is built.
    explicit KilledConnection(const QByteArray &sudoPassword)
    {
        // The child logs to standard error and reports its result on standard output. Kept apart,
        // a log line that happens to hold "connected" cannot pass for the result.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(connectChildSwitch) });
        process_.waitForStarted();
        // runConnectChild reads one line and chops its last character, so the newline is needed or
        // the password would lose a letter.
        process_.write(sudoPassword + '\n');
        process_.closeWriteChannel();
    }
    bool connected()
    {
        // Output is gathered over the reads, as the word may arrive in pieces. A child that fails
        // prints "failed: ..." and exits, which ends the wait early; the second look at the output
        // then turns that into false.
        return waitUntil([this] {
            output_ += process_.readAllStandardOutput();
            return output_.contains("connected") || process_.state() == QProcess::NotRunning;
        }) && output_.contains("connected");
    }
    // The program alone; what it started stays.
    void kill()
    {
        // On Unix this is SIGKILL, so no destructor and no disconnect runs in the child: the
        // record, the DNS override and the cores stay as they were.
        process_.kill();
        process_.waitForFinished();
    }
    QByteArray errors() { return process_.readAllStandardError(); }

private:
    // If an ASSERT leaves a test early, the destructor of QProcess kills a child that still runs.
    QProcess process_;
    QByteArray output_;
};

class RecoveryTest : public TunnelFixture
{
protected:
    // Both files lie under the fixture's temporary HOME, which the child inherits, so the killed
    // child and the tunnel made by the test work on the same ones.
    QString recordPath() const { return writableDir() + QStringLiteral("/session.json"); }
    QString backupPath() const { return writableDir() + QStringLiteral("/dns_backup.json"); }

    // Every process of the record, as it was written.
    QList<ProcessIdentity> recorded() const
    {
        // Must be called before the recovery: afterwards the record is gone and the list would be
        // empty. Processes the record does not name are skipped, so a full session gives three
        // entries.
        const std::optional<SessionRecord> record = SessionRecord::read();
        QList<ProcessIdentity> all;
        if (record) {
            for (const auto &process : { record->xray, record->sudo, record->singBox }) {
                if (process)
                    all << *process;
            }
        }
        return all;
    }
    static bool anyRuns(const QList<ProcessIdentity> &processes)
    {
        // An empty list gives false, so a caller that wants to prove something was stopped first
        // checks that the list has entries or that one of them runs.
        return std::any_of(processes.cbegin(), processes.cend(), &ProcessTable::stillRuns);
    }
    // Takes the list read before the recovery, as the record itself must be gone by now. The USB
    // service is checked too: it had no servers of its own and has to end with none, not with the
    // override's.
    void expectNothingLeft(const QList<ProcessIdentity> &earlier)
    {
        EXPECT_FALSE(anyRuns(earlier));
        EXPECT_EQ(dnsOf(wifi), usersWifi);
        EXPECT_TRUE(dnsOf(usb).isEmpty());
        EXPECT_FALSE(QFile::exists(backupPath()));
        EXPECT_FALSE(QFile::exists(recordPath()));
    }

    // The same servers in the same order as SetUp writes them; the comparison with dnsOf depends
    // on the order.
    const QStringList usersWifi { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") };
};

TEST_F(RecoveryTest, TheRecordNamesTheCoresAndIsPrivate)
{
    KilledConnection earlier(password);
    ASSERT_TRUE(earlier.connected()) << earlier.errors().toStdString();
    const std::optional<SessionRecord> record = SessionRecord::read();
    ASSERT_TRUE(record.has_value());
    // An ASSERT, because the lines below dereference all three.
    ASSERT_TRUE(record->xray && record->sudo && record->singBox);
    EXPECT_TRUE(record->xray->executable.endsWith(QLatin1String("/x64/xray")));
    EXPECT_TRUE(record->singBox->executable.endsWith(QLatin1String("/x64/sing-box")));
    EXPECT_TRUE(record->sudo->executable.endsWith(QLatin1String("sudo")));
    EXPECT_TRUE(record->dnsOverridden);
    // Nothing for the group or others (the low two octal digits), read and write for the user.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A mode of 0600 passes both checks. With 0644 the mask would still hold ReadGroup and
    // ReadOther, and the first one fails.
    for (const QString &file : { recordPath(), writableDir() + QStringLiteral("/config.json"), backupPath() }) {
        SCOPED_TRACE(file.toStdString());
        const QFileDevice::Permissions mode = QFileInfo(file).permissions();
        EXPECT_FALSE(mode & others);
        EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // Only the bits of group and others are checked here, as the user needs the execute bit to
    // enter a folder: 0700 passes.
    EXPECT_FALSE(QFileInfo(writableDir()).permissions() & others);

    // The cores outlive the child, so the test ends with a real recovery that stops them and puts
    // the DNS back.
    earlier.kill();
    auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(500) });
    EXPECT_TRUE(run(tunnel->recoverEarlierSession(QString::fromLatin1(password))));
}

TEST_F(RecoveryTest, AKilledProgramsCoresAndDnsAreUndoneAtTheNextStart)
{
    KilledConnection earlier(password);
    ASSERT_TRUE(earlier.connected()) << earlier.errors().toStdString();
    const QList<ProcessIdentity> cores = recorded();
    // Guards the later check: with an empty list "none of them runs" would hold without any work
    // done.
    ASSERT_EQ(cores.size(), 3);
    earlier.kill();
    ASSERT_TRUE(anyRuns(cores)) << "the killed program's cores outlive it";
    ASSERT_EQ(dnsOf(wifi), MacosDnsOverride::overrideServers());

    auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(1000) });
    EXPECT_TRUE(run(tunnel->recoverEarlierSession(QString::fromLatin1(password))));

    expectNothingLeft(cores);
    EXPECT_EQ(logs.first(),
        QStringLiteral("[Recovery] an earlier session did not end cleanly; undoing what it left behind"));
    // The text is cut before the number, since the pid differs on each run.
    EXPECT_TRUE(logs.last().startsWith(QStringLiteral("[Recovery] earlier session cleaned up: stopped xray (pid ")))
        << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logs.last().endsWith(QStringLiteral(", DNS restored")));
    // The polite signal was enough within the limit of 1000 ms, so no forced kill was run.
    EXPECT_TRUE(commands().filter(QStringLiteral("kill -KILL")).isEmpty()) << "sudo passed the signal on";
}

TEST_F(RecoveryTest, WithoutThePasswordTheRootCoreAndTheDnsWaitForTheNextConnect)
{
    qputenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM", "1");
    KilledConnection earlier(password);
    ASSERT_TRUE(earlier.connected()) << earlier.errors().toStdString();
    const QList<ProcessIdentity> cores = recorded();
    earlier.kill();

    auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(500) });
    EXPECT_FALSE(run(tunnel->recoverEarlierSession(std::nullopt)));
    EXPECT_TRUE(anyRuns(cores)) << "a root sing-box needs the password";
    EXPECT_EQ(dnsOf(wifi), MacosDnsOverride::overrideServers());
    // The record has to survive a partial clean-up, or the connect below would not know which
    // processes to stop.
    EXPECT_TRUE(QFile::exists(recordPath()));
    EXPECT_TRUE(logs.last().startsWith(QStringLiteral("[Recovery] earlier session partly cleaned up")));

    // The connect brings the password: the leftovers go first, then the new session starts.
    qunsetenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM");
    logs.clear();
    run(tunnel->connect({ .link = links::ShareLink::parse(localLink.toStdString()),
        .sudoPassword = QString::fromLatin1(password),
        .vlessUrl = localLink }));
    EXPECT_FALSE(anyRuns(cores));
    // The command log covers the whole test, so a count of one also shows that the attempt without
    // a password sent no such signal. It is taken before the disconnect, which may add its own.
    EXPECT_EQ(commands().filter(QStringLiteral("sudo -S kill -TERM")).size(), 1);
    EXPECT_TRUE(logsContain(QStringLiteral("[Recovery] earlier session cleaned up")));
    // The earlier override is undone first, so the new one sees the user's own servers.
    EXPECT_TRUE(logs.contains(QStringLiteral(R"([DNS] restore "Wi-Fi" -> 192.168.1.1,fd00::1 ok)")));
    EXPECT_TRUE(logs.contains(QStringLiteral(R"([DNS] override "Wi-Fi" -> 1.1.1.1,1.0.0.1,8.8.8.8 (prev: 192.168.1.1,fd00::1) ok)")))
        << logs.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.last().state, DesktopConnectionState::connected);

    // The list holds the first session's processes; for the second session the DNS and the two
    // files are what is checked.
    run(tunnel->disconnect());
    expectNothingLeft(cores);
}

TEST_F(RecoveryTest, ASingBoxOnTheListenerThatIsNotKnownAsOursIsRefused)
{
    KilledConnection earlier(password);
    ASSERT_TRUE(earlier.connected()) << earlier.errors().toStdString();
    const QList<ProcessIdentity> cores = recorded();
    earlier.kill();
    // The record is lost, the DNS backup is not: nothing tells us the listener is ours.
    QFile::remove(recordPath());
    auto tunnel = makeTunnel({ .tunReadyDeadline = std::chrono::seconds(5),
        .forcedStopLimit = std::chrono::milliseconds(500) });
    const auto options = DesktopConnectOptions { .link = links::ShareLink::parse(localLink.toStdString()),
        .sudoPassword = QString::fromLatin1(password),
        .vlessUrl = localLink };
    try {
        run(tunnel->connect(options));
        FAIL() << "connected over a listener that is not ours";
    } catch (const DesktopTunnelException &error) {
        // Other failures of the tunnel have the same exception type, so the kind is compared as
        // well.
        EXPECT_EQ(error.failure(), DesktopTunnelFailure::tunListenerBusy);
    }
    ASSERT_EQ(statuses.size(), 1);
    // A single status, and not the connected one: the refused attempt was at no point announced as
    // a connection.
    EXPECT_EQ(statuses.last().state, DesktopConnectionState::disconnected);
    EXPECT_EQ(dnsOf(wifi), usersWifi) << "the backup was restored before the connect";
    EXPECT_FALSE(tunnel->hasCoreProcess());
    // Once their parent was killed the cores may no longer hang below this process, where TearDown
    // looks for leftovers, so they are ended here by pid.
    for (const ProcessIdentity &core : cores)
        ::kill(static_cast<pid_t>(core.pid), SIGKILL);
}

TEST_F(RecoveryTest, AStaleSingBoxOfOursOnTheListenerIsStoppedBeforeTheConnect)
{
    KilledConnection earlier(password);
    ASSERT_TRUE(earlier.connected()) << earlier.errors().toStdString();
    const QList<ProcessIdentity> cores = recorded();
    earlier.kill();

    auto tunnel = makeTunnel({ .forcedStopLimit = std::chrono::milliseconds(1000) });
    // There is no call of recoverEarlierSession in this test: the connect itself has to find the
    // record and undo the old session.
    run(tunnel->connect({ .link = links::ShareLink::parse(localLink.toStdString()),
        .sudoPassword = QString::fromLatin1(password),
        .vlessUrl = localLink }));
    EXPECT_FALSE(anyRuns(cores)) << "the earlier session's cores were stopped first";
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.last().state, DesktopConnectionState::connected);
    EXPECT_TRUE(tunnel->hasTunProcess());
    run(tunnel->disconnect());
    expectNothingLeft(cores);
}

} // namespace
