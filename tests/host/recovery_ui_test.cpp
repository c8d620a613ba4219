// The real program, connected through the stand-in cores and commands, ended the hard ways: a
// SIGKILL, the X server dying under it, a SIGTERM while it is still connecting. The next start
// must put everything back by itself: no core of the earlier session left, every service with
// its own DNS servers, no backup or session file. The test runs under a private keyring (the
// administrator password is remembered there) and starts its own Xvfb, so that it can kill it.
#include "catalog/fakesubscriptionserver.h"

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

const char *const sudoPassword = "hunter2";
const QPoint keyField(200, 217);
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

// One user: home folder, shipped resources with the stand-in cores, the stand-in commands' state
// with two network services ("Wi-Fi" with its own server, "Ethernet" from the network).
class Profile
{
public:
    Profile()
    {
        const QString resources = root.filePath(QStringLiteral("plugin/Resources"));
        QDir().mkpath(resources + QStringLiteral("/x64"));
        QDir().mkpath(resources + QStringLiteral("/srss"));
        QFile::link(QStringLiteral(CORVANE_FAKES_BIN "/xray"), resources + QStringLiteral("/x64/xray"));
        QFile::link(QStringLiteral(CORVANE_FAKES_BIN "/sing-box"), resources + QStringLiteral("/x64/sing-box"));
        QFile::copy(QStringLiteral(CORVANE_TUN_TEMPLATE), resources + QStringLiteral("/tun.template.json"));
        QDir().mkpath(state() + QStringLiteral("/network/dns"));
        write(state() + QStringLiteral("/network/services"), "Wi-Fi\nEthernet\n");
        write(state() + QStringLiteral("/network/dns/") + hexName(QStringLiteral("Wi-Fi")), "192.168.1.1\n");
    }
    ~Profile()
    {
        // Whatever the stand-ins of this profile still run (a test that failed half-way).
        const QByteArray mine = "CORVANE_FAKE_STATE_DIR=" + state().toLocal8Bit();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mine))
                ::kill(entry.toInt(), SIGKILL);
        }
    }

    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString state() const { return root.filePath(QStringLiteral("state")); }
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

    QProcessEnvironment environment(const QString &display, const QMap<QString, QString> &extra) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        e.insert(QStringLiteral("DISPLAY"), display);
        e.insert(QStringLiteral("CORVANE_PLUGIN_RESOURCES_DIR"), root.filePath(QStringLiteral("plugin")));
        e.insert(QStringLiteral("CORVANE_FAKE_STATE_DIR"), state());
        e.insert(QStringLiteral("CORVANE_FAKE_SUDO_PASSWORD"), QString::fromLatin1(sudoPassword));
        e.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), QString());
        e.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), QString());
        e.insert(QStringLiteral("PATH"), QStringLiteral(CORVANE_FAKES_BIN ":") + e.value(QStringLiteral("PATH")));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            e.insert(it.key(), it.value());
        return e;
    }

    QTemporaryDir root;
};

class Program
{
public:
    Program(const Profile &profile, const QString &display, const QMap<QString, QString> &extra = {})
        : display_(display)
    {
        process.setProcessEnvironment(profile.environment(display, extra));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_VPS_BINARY), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool waitForOutput(const QString &line, int limitMs = 30000)
    {
        return spin(
            [&] {
                output += QString::fromUtf8(process.readAll());
                return output.contains(line) || process.state() == QProcess::NotRunning;
            },
            limitMs)
            && output.contains(line);
    }
    bool waitForExit(int limitMs)
    {
        const bool ended = spin([&] { return process.state() == QProcess::NotRunning; }, limitMs);
        output += QString::fromUtf8(process.readAll());
        return ended;
    }
    void settle(int ms)
    {
        spin([] { return false; }, ms);
        output += QString::fromUtf8(process.readAll());
    }
    void signal(int sig) { ::kill(static_cast<pid_t>(process.processId()), sig); }

    QString x(const QStringList &arguments)
    {
        QProcess tool;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display_);
        tool.setProcessEnvironment(e);
        tool.start(arguments.first(), arguments.mid(1));
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    QPoint origin()
    {
        const QString info = x({ QStringLiteral("xwininfo"), QStringLiteral("-name"), QStringLiteral("Corvane VPS") });
        const auto field = [&](const char *label) {
            const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        return QPoint(field("Absolute upper-left X"), field("Absolute upper-left Y"));
    }
    void click(QPoint at)
    {
        const QPoint p = origin() + at;
        x({ QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
            QStringLiteral("click"), QStringLiteral("1") });
        settle(150);
    }
    void type(const QString &text)
    {
        x({ QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text });
        settle(100);
    }
    void key(const char *name)
    {
        x({ QStringLiteral("xdotool"), QStringLiteral("key"), QString::fromLatin1(name) });
        settle(100);
    }

    QProcess process;
    QString output;

private:
    QString display_;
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
        EXPECT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] TunnelService initialized"))) << app->output.toStdString();
        app->settle(1500);
        app->click(keyField);
        app->type(key);
        app->key("Return");
        EXPECT_TRUE(app->waitForOutput(QStringLiteral("ui: message shown: "))) << app->output.toStdString();
        app->settle(1000);
        app->click(powerCard);
        app->settle(1500);
        app->type(QString::fromLatin1(sudoPassword));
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
            EXPECT_FALSE(stillRuns(pid, start));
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
