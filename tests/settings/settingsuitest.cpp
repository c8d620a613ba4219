// The way through the settings in the real program, in a real X window driven with xdotool:
// the header's settings button, the connection logs and back, the licences, Xray-core's
// licence, and back home; the rows by keyboard, the pages left with Escape.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

const int windowWidth = 480;
const int windowHeight = 820;
const QPoint settingsButton(43, 29);
const QPoint backButton(36, 30);

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
    return QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

class Program
{
public:
    explicit Program(const QString &home)
        : home_(home)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home);
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        e.insert(QStringLiteral("CORVANE_SCREENSHOT"), shotPath(QStringLiteral("settings-ui-start")));
        e.insert(QStringLiteral("CORVANE_PLUGIN_RESOURCES_DIR"), home + QStringLiteral("/plugin"));
        e.insert(QStringLiteral("CORVANE_FAKE_STATE_DIR"), home + QStringLiteral("/state"));
        e.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), QString());
        e.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), QString());
        e.insert(QStringLiteral("PATH"), QStringLiteral(CORVANE_FAKES_BIN ":") + e.value(QStringLiteral("PATH")));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_VPS_BINARY), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(15000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    bool waitUntil(const std::function<bool()> &done, int limitMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs || process.state() == QProcess::NotRunning) {
                read();
                return done();
            }
            QGuiApplication::processEvents(QEventLoop::AllEvents, 50);
            process.waitForReadyRead(50);
            read();
        }
        return true;
    }
    // `line` was printed `times` times in all.
    bool waitForLine(const QString &line, int times = 1)
    {
        return waitUntil([&] { return output.count(line) >= times; });
    }
    void settle(int ms)
    {
        waitUntil([] { return false; }, ms);
    }
    QPoint origin()
    {
        if (origin_.isNull()) {
            const QString info
                = run(QStringLiteral("xwininfo"), { QStringLiteral("-name"), QStringLiteral("Corvane VPS") });
            const auto field = [&](const char *label) {
                const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
                return m.hasMatch() ? m.captured(1).toInt() : 0;
            };
            origin_ = QPoint(field("Absolute upper-left X"), field("Absolute upper-left Y"));
        }
        return origin_;
    }
    void click(QPoint at)
    {
        const QPoint p = origin() + at;
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                QStringLiteral("1") });
        settle(200);
    }
    void key(const char *name, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            run(QStringLiteral("xdotool"), { QStringLiteral("key"), QString::fromLatin1(name) });
            settle(120);
        }
    }
    void shoot(const QString &name)
    {
        const QPoint o = origin();
        QGuiApplication::primaryScreen()->grabWindow(0, o.x(), o.y(), windowWidth, windowHeight).save(shotPath(name));
    }
    void read() { output += QString::fromUtf8(process.readAll()); }
    QVariant stored(const QString &key) const
    {
        QSettings settings(home_ + QStringLiteral("/.config/Corvane VPS/Corvane VPS.conf"), QSettings::IniFormat);
        return settings.value(key);
    }

    QProcess process;
    QString output;

private:
    QString home_;
    QPoint origin_;
};

TEST(SettingsInTheProgram, FromTheHeaderThroughTheLogsAndLicencesAndBackHome)
{
    QTemporaryDir root;
    Program app(root.path());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    app.settle(800);

    const QString settingsShown = QStringLiteral("ui: page shown: settingsPage");
    app.click(settingsButton);
    ASSERT_TRUE(app.waitForLine(settingsShown)) << app.output.toStdString();
    app.settle(500);
    app.shoot(QStringLiteral("settings-ui-page"));

    // Space toggles IPv6 support; the VPN is off.
    app.key("space");
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ui: message shown: Configuration applied")))
        << app.output.toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return app.stored(QStringLiteral("ipv6_support_status")).toBool(); }, 5000));

    // The connection logs by Tab and Enter, back with the top bar's button.
    app.key("Tab");
    app.key("Return");
    app.settle(800);
    app.shoot(QStringLiteral("settings-ui-logs"));
    app.click(backButton);
    ASSERT_TRUE(app.waitForLine(settingsShown, 2)) << app.output.toStdString();
    app.settle(400);

    // Down to the licences row, past the four links.
    app.key("Tab", 6);
    app.shoot(QStringLiteral("settings-ui-licenses-row"));
    app.key("Return");
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ui: page shown: licensesPage"))) << app.output.toStdString();
    app.settle(400);
    app.key("Return");
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ui: page shown: licenseDetailPage Xray-core 16726")))
        << app.output.toStdString();
    app.settle(400);
    app.shoot(QStringLiteral("settings-ui-license"));

    app.key("Escape");
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ui: page shown: licensesPage"), 2)) << app.output.toStdString();
    app.settle(400);
    app.key("Escape");
    ASSERT_TRUE(app.waitForLine(settingsShown, 3)) << app.output.toStdString();
    app.settle(400);
    app.key("Escape");
    app.settle(600);
    app.shoot(QStringLiteral("settings-ui-home"));
    // Home again: the header's button opens the page anew, which reads the stored value.
    EXPECT_EQ(app.output.count(settingsShown), 3);
    app.click(settingsButton);
    ASSERT_TRUE(app.waitForLine(settingsShown, 4)) << app.output.toStdString();
    EXPECT_FALSE(app.output.contains(QStringLiteral("ReferenceError"))) << app.output.toStdString();
    EXPECT_FALSE(app.output.contains(QStringLiteral("TypeError"))) << app.output.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
