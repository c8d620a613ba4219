// The real program, connected through the stand-in cores and commands, ended the hard ways: a
// SIGKILL, the X server dying under it, a SIGTERM while it is still connecting. The next start
// must put everything back by itself: no core of the earlier session left, every service with
// its own DNS servers, no backup or session file. The test runs under a private keyring (the
// administrator password is remembered there) and starts its own Xvfb, so that it can kill it.
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

const QPoint powerCard(300, 176);
const QString key = QStringLiteral(
    "vless://11111111-2222-3333-4444-555555555555@127.0.0.1:443?type=tcp&security=none#de%3AFrankfurt");
const QStringList usersWifi { QStringLiteral("192.168.1.1") };

bool spin(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

QString hexName(const QString &service)
{
    return QString::fromLatin1(service.toUtf8().toHex());
}

// A recorded process still runs: same pid, same start time.
bool stillRuns(qint64 pid, quint64 start)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 && fields[0] != "Z" && fields[19].toULongLong() == start;
}

// An X server of the test's own. It picks a free display number itself (-displayfd), so tests
// that run side by side, or lock files of a server killed earlier, never stand in its way.
class XServer
{
public:
    XServer()
    {
        process.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        QByteArray number;
        spin(
            [&] {
                number += process.readAllStandardOutput();
                return number.contains('\n') || process.state() == QProcess::NotRunning;
            },
            15000);
        if (!number.contains('\n') || process.state() != QProcess::Running) {
            std::cerr << "Xvfb: " << process.readAllStandardError().toStdString() << std::endl;
            kill();
            return;
        }
        number_ = number.trimmed().toInt();
        display = QStringLiteral(":%1").arg(number_);
    }
    ~XServer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                kill();
        }
    }
    // Dies the hard way, as a crashed X server would; its lock and socket go with it.
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (!display.isEmpty()) {
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(number_));
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(number_));
        }
    }

    QString display;
    QProcess process;

private:
    int number_ = -1;
};

// One user: the shared profile with two network services ("Wi-Fi" with its own server,
// "Ethernet" from the network).
class Profile : public corvane::test::Profile
{
public:
    Profile()
    {
        writeState(QStringLiteral("network/services"), "Wi-Fi\nEthernet\n");
        writeState(QStringLiteral("network/dns/") + hexName(QStringLiteral("Wi-Fi")), "192.168.1.1\n");
    }

    QString privateDir() const { return home() + QStringLiteral("/Library/Application Support/Corvane VPS"); }
    QStringList dnsOf(const QString &service) const
    {
        QFile file(state() + QStringLiteral("/network/dns/") + hexName(service));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The cores the session record names, as pid and start time.
    QList<std::pair<qint64, quint64>> recordedCores() const
    {
        QFile file(privateDir() + QStringLiteral("/session.json"));
        QList<std::pair<qint64, quint64>> cores;
        if (!file.open(QIODevice::ReadOnly))
            return cores;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        for (const char *role : { "xray", "sudo", "sing-box" }) {
            const QJsonObject core = record.value(QLatin1String(role)).toObject();
            if (!core.isEmpty())
                cores.append({ core.value(QStringLiteral("pid")).toInteger(),
                    static_cast<quint64>(core.value(QStringLiteral("start")).toDouble()) });
        }
        return cores;
    }
};

// The program on the test's own X server.
class Program : public corvane::test::Program
{
public:
    Program(const Profile &profile, const QString &display, const QMap<QString, QString> &variables = {})
        : corvane::test::Program(profile, { .variables = variables, .display = display })
    { }
};

class Recovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xserver.display.isEmpty()) << "no Xvfb";
        ASSERT_NE(services.port(), 0);
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"127.0.0.1\"]" });
    }
    QMap<QString, QString> env(QMap<QString, QString> extra = {}) const
    {
        extra.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()));
        return extra;
    }

    // A fresh profile's first start: the key pasted, the connect asked for, the password typed.
    // Gives the running program once the DNS override has begun (`until` in its output).
    std::unique_ptr<Program> firstConnect(const QString &until, const QMap<QString, QString> &extra = {})
    {
        auto app = std::make_unique<Program>(profile, xserver.display, env(extra));
        EXPECT_TRUE(app->enterKey(key)) << app->output.toStdString();
        app->settle(1000);
        app->click(powerCard);
        app->settle(1500);
        app->type(QString::fromLatin1(Profile::sudoPassword));
        app->key("Return");
        EXPECT_TRUE(app->waitForOutput(until)) << app->output.toStdString();
        return app;
    }

    // The next start puts everything back within its start-up.
    void expectRecoveredAtStart(const QList<std::pair<qint64, quint64>> &earlier, const char *what)
    {
        SCOPED_TRACE(what);
        Program app(profile, xserver.display, env());
        EXPECT_TRUE(app.waitForOutput(QStringLiteral("[Recovery] earlier session cleaned up"), 45000))
            << app.output.toStdString();
        for (const auto &[pid, start] : earlier)
            EXPECT_FALSE(stillRuns(pid, start)) << "pid " << pid << " of the earlier session";
        EXPECT_TRUE(profile.runningCores().isEmpty()) << profile.runningCores().values().join(u'\n').toStdString();
        EXPECT_EQ(profile.dnsOf(QStringLiteral("Wi-Fi")), usersWifi);
        EXPECT_TRUE(profile.dnsOf(QStringLiteral("Ethernet")).isEmpty());
        EXPECT_FALSE(QFile::exists(profile.privateDir() + QStringLiteral("/dns_backup.json")));
        EXPECT_FALSE(QFile::exists(profile.privateDir() + QStringLiteral("/session.json")));
        const qsizetype at = app.output.indexOf(QStringLiteral("[Recovery]"));
        std::cout << what << ", the log after the restart:\n"
                  << app.output.mid(at).section(QLatin1Char('\n'), 0, 12).toStdString() << std::endl;
        app.signal(SIGTERM);
        app.waitForExit(15000);
    }

    XServer xserver;
    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

TEST_F(Recovery, AfterASigkillTwentyTimesOverNoDnsSettingIsLost)
{
    std::unique_ptr<Program> app = firstConnect(QStringLiteral("[Tunnel] tunnel started"));
    ASSERT_TRUE(app);
    int lost = 0;
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        const auto cores = profile.recordedCores();
        ASSERT_EQ(cores.size(), 3) << app->output.toStdString();
        app->signal(SIGKILL);
        ASSERT_TRUE(app->waitForExit(10000));
        app.reset();

        app = std::make_unique<Program>(profile, xserver.display, env());
        ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Recovery] earlier session cleaned up"), 45000))
            << app->output.toStdString();
        for (const auto &[pid, start] : cores)
            EXPECT_FALSE(stillRuns(pid, start)) << "pid " << pid << " of the earlier session\n"
                                                << app->output.toStdString();
        // Not only the recorded ones: no core at all, whoever started it.
        EXPECT_TRUE(profile.runningCores().isEmpty())
            << profile.runningCores().values().join(u'\n').toStdString() << "\n" << app->output.toStdString();
        if (profile.dnsOf(QStringLiteral("Wi-Fi")) != usersWifi || !profile.dnsOf(QStringLiteral("Ethernet")).isEmpty())
            ++lost;
        EXPECT_FALSE(QFile::exists(profile.privateDir() + QStringLiteral("/dns_backup.json")));
        EXPECT_FALSE(QFile::exists(profile.privateDir() + QStringLiteral("/session.json")));
        // Connect again: the password comes from the keyring now.
        app->settle(1500);
        app->click(powerCard);
        ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app->output.toStdString();
    }
    EXPECT_EQ(lost, 0) << "DNS configurations lost";
    const auto cores = profile.recordedCores();
    app->signal(SIGKILL);
    app->waitForExit(10000);
    app.reset();
    expectRecoveredAtStart(cores, "after SIGKILL");
}

TEST_F(Recovery, AfterTheXServerDiedUnderTheProgram)
{
    std::unique_ptr<Program> app = firstConnect(QStringLiteral("[Tunnel] tunnel started"));
    const auto cores = profile.recordedCores();
    ASSERT_EQ(cores.size(), 3);
    xserver.kill();
    ASSERT_TRUE(app->waitForExit(20000));
    EXPECT_TRUE(app->output.contains(QStringLiteral("host: the display connection is gone"))) << app->output.toStdString();
    app.reset();

    XServer next;
    ASSERT_FALSE(next.display.isEmpty());
    xserver.display = next.display;
    expectRecoveredAtStart(cores, "after the X server died");
}

TEST_F(Recovery, AfterASigtermWhileTheDnsOverrideHangs)
{
    // The second service's setting hangs: the connect is inside the DNS override when the
    // quit request comes, and the program ends at the handshake's time limit.
    std::unique_ptr<Program> app = firstConnect(QStringLiteral(R"([DNS] override "Wi-Fi")"),
        { { QStringLiteral("CORVANE_FAKE_NETWORKSETUP_HANG"), QStringLiteral("Ethernet") } });
    const auto cores = profile.recordedCores();
    ASSERT_EQ(cores.size(), 3);
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(30000));
    app.reset();
    expectRecoveredAtStart(cores, "after SIGTERM while connecting");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
