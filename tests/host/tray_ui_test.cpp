// The real program beside a real tray host (Debian's trayer) on an Xvfb of the test's own: the
// icon appears and shows the connection, its menu connects and disconnects through the stand-in
// cores, shows the window and quits; closing the window hides it into the tray; a start at
// login stays in the tray. Screenshots of the whole screen show the tray at the top right.
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using corvane::test::countPixels;
using corvane::test::Launch;
using corvane::test::Profile;
using corvane::test::Program;
using corvane::test::runTool;
using corvane::test::saveScreen;

const QString key = QStringLiteral(
    "vless://11111111-2222-3333-4444-555555555555@127.0.0.1:443?type=tcp&security=none#de%3AFrankfurt");

QString x(const QStringList &arguments)
{
    return runTool(arguments.first(), arguments.mid(1));
}

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool eventually(const std::function<bool()> &done, int limitMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return done();
        pause(50);
    }
    return true;
}

QRect geometryOf(const QString &id)
{
    const QString info = x({ QStringLiteral("xwininfo"), QStringLiteral("-id"), id });
    const auto field = [&](const char *label) {
        const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    if (!info.contains(QStringLiteral("IsViewable")))
        return {};
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// The panel of Debian's trayer at the top right of the screen: a freedesktop system tray that
// takes icons by XEmbed, as the trays of many desktops do.
class TrayHost
{
public:
    TrayHost()
    {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty())
            return;
        process.start(trayer,
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("96"),
                QStringLiteral("--heighttype"), QStringLiteral("pixel"), QStringLiteral("--height"),
                QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("false"),
                QStringLiteral("--tint"), QStringLiteral("0x303030"), QStringLiteral("--SetDockType"),
                QStringLiteral("true") });
        process.waitForStarted(5000);
        // Up once its panel is on the screen.
        eventually([] {
            return !x({ QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--class"), QStringLiteral("panel") })
                        .trimmed()
                        .isEmpty();
        });
    }
    ~TrayHost()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
    bool running() const { return process.state() == QProcess::Running; }

    QProcess process;
};

// openbox, for a window manager that asks the window to close (Alt+F4) as a user's would.
class WindowManager
{
public:
    WindowManager()
    {
        process.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), { QStringLiteral("--sm-disable") });
        process.waitForStarted(5000);
        pause(800);
    }
    ~WindowManager()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
    QProcess process;
};

// The program's icon in the tray: its one small mapped window that is not the main window.
QRect trayIconOf(const Program &app)
{
    const QStringList ids = x({ QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(app.process.processId()) })
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QRect r = geometryOf(id.trimmed());
        if (r.isValid() && r.width() <= 64 && r.height() <= 64)
            return r;
    }
    return {};
}

QImage screenArea(const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// The state dot of the default palette: red off, yellow connecting, green on.
const QColor offRed(0xFF, 0x4D, 0x4D);
const QColor connectingYellow(0xF7, 0xD4, 0x59);
const QColor onGreen(0x14, 0xAE, 0x5C);

int pixelsOf(const QRect &icon, QColor colour)
{
    const QImage image = screenArea(icon);
    return countPixels(image, image.rect(), [&](QColor c) { return near(c, colour); });
}

// The icon and the panel around it, eight times as large, to look at.
void saveIcon(const char *name, const QRect &icon)
{
    const QImage area = screenArea(icon.adjusted(-6, -2, 6, 2));
    area.scaled(area.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(corvane::test::shotPath(name));
}

void rightClick(const QRect &at)
{
    const QPoint c = at.center();
    x({ QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
        QStringLiteral("click"), QStringLiteral("3") });
    pause(600);
}

// Picks the n-th enabled entry of the open menu with the keyboard (Connect, Disconnect, Show
// window, Quit; disabled ones are skipped by the arrows, as for a user).
void chooseFromMenu(int enabledIndex)
{
    for (int i = 0; i <= enabledIndex; ++i) {
        x({ QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("Down") });
        pause(120);
    }
    x({ QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("Return") });
    pause(400);
}

bool windowShown(const Program &app)
{
    return !app.windowId(true).isEmpty();
}

class Tray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tray.running()) << "trayer is missing (scripts/bootstrap.sh installs it)";
        ASSERT_NE(services.port(), 0);
        // "Fastest" asks the priority hosts: a local answer keeps the test off the network.
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"127.0.0.1\"]" });
        profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()));
        // The stand-in cores and commands, whichever engine the platform would pick by itself.
        profile.variables.insert(QStringLiteral("CORVANE_ENGINE"), QStringLiteral("macos"));
    }

    // A started program with its icon in the tray and a key added.
    std::unique_ptr<Program> startWithKey()
    {
        auto app = std::make_unique<Program>(profile, Launch {});
        EXPECT_TRUE(app->waitForOutput(QStringLiteral("host: tray icon shown"))) << app->output.toStdString();
        EXPECT_TRUE(app->enterKey(key)) << app->output.toStdString();
        app->settle(800);
        return app;
    }

    TrayHost tray;
    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

} // namespace

TEST_F(Tray, TheIconShowsTheConnectionAndItsMenuConnectsAndDisconnects)
{
    std::unique_ptr<Program> app = startWithKey();
    QRect icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIconOf(*app)).isValid(); })) << "no icon in the tray";
    EXPECT_GT(icon.left(), 1280 - 96 - 1) << "not inside the panel at the top right";
    EXPECT_LT(icon.top(), 32);
    ASSERT_TRUE(eventually([&] { return pixelsOf(icon, offRed) > 8; })) << "no red dot while off";
    EXPECT_EQ(pixelsOf(icon, onGreen), 0);
    saveScreen("tray-off");
    saveIcon("tray-icon-off", icon);

    // Connect from the menu; the stand-in sudo asks for the password in the window.
    app->setMark();
    rightClick(icon);
    saveScreen("tray-menu-off");
    chooseFromMenu(0);
    EXPECT_TRUE(app->waitForOutput(QStringLiteral("host: tray state connecting"))) << app->output.toStdString();
    EXPECT_GT(pixelsOf(icon, connectingYellow), 8) << "no yellow dot while connecting";
    saveScreen("tray-connecting");
    saveIcon("tray-icon-connecting", icon);
    const QPoint middle = app->origin() + QPoint(240, 410);
    x({ QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()) });
    app->settle(1200);
    app->type(QString::fromLatin1(Profile::sudoPassword));
    app->key("Return");
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app->output.toStdString();
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: tray state on"))) << app->output.toStdString();
    ASSERT_TRUE(eventually([&] { return pixelsOf(icon, onGreen) > 8; })) << "no green dot when on";
    EXPECT_EQ(pixelsOf(icon, offRed), 0);
    app->settle(500);
    saveScreen("tray-on");
    saveIcon("tray-icon-on", icon);

    // Connected, the first enabled entry is Disconnect.
    rightClick(icon);
    saveScreen("tray-menu-on");
    chooseFromMenu(0);
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] tunnel disconnected"), 20000)) << app->output.toStdString();
    ASSERT_TRUE(eventually([&] { return pixelsOf(icon, offRed) > 8; })) << "not red again after disconnecting";
    EXPECT_EQ(pixelsOf(icon, onGreen), 0);

    // Quit from the menu goes through the quit handshake.
    rightClick(icon);
    chooseFromMenu(2);
    ASSERT_TRUE(app->waitForExit(20000)) << app->output.toStdString();
    EXPECT_EQ(app->count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1) << app->output.toStdString();
    EXPECT_EQ(app->process.exitCode(), 0);
}

TEST_F(Tray, ClosingTheWindowHidesItIntoTheTrayAndTheMenuShowsItAgain)
{
    WindowManager wm;
    auto app = std::make_unique<Program>(profile, Launch {});
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: tray icon shown"))) << app->output.toStdString();
    ASSERT_TRUE(eventually([&] { return windowShown(*app); }));
    app->settle(1000);
    QRect icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIconOf(*app)).isValid(); })) << "no icon in the tray";

    // Alt+F4 through the window manager, on the focused window.
    app->click(QPoint(240, 60));
    app->key("alt+F4");
    ASSERT_TRUE(eventually([&] { return !windowShown(*app); })) << app->output.toStdString();
    app->settle(1000);
    EXPECT_EQ(app->process.state(), QProcess::Running);
    EXPECT_EQ(app->count(QStringLiteral("host: quit requested")), 0) << app->output.toStdString();
    saveScreen("tray-window-closed");

    rightClick(icon);
    chooseFromMenu(0); // nothing to connect with: Show window is the first enabled entry
    ASSERT_TRUE(eventually([&] { return windowShown(*app); })) << app->output.toStdString();
    saveScreen("tray-window-shown-again");

    // Closed once more, a click on the icon itself brings it back.
    app->click(QPoint(240, 60));
    app->key("alt+F4");
    ASSERT_TRUE(eventually([&] { return !windowShown(*app); })) << app->output.toStdString();
    const QPoint c = icon.center();
    x({ QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(eventually([&] { return windowShown(*app); })) << app->output.toStdString();
    EXPECT_EQ(app->count(QStringLiteral("host: quit requested")), 0) << app->output.toStdString();

    app->signal(SIGTERM);
    EXPECT_TRUE(app->waitForExit(20000));
}

// The menu speaks the language of the texts, as the window does.
TEST_F(Tray, TheMenuSpeaksTheLanguageOfTheTexts)
{
    struct Case
    {
        const char *language;
        const char *menu;
        const char *shot;
    };
    for (const Case &one : { Case { "en", "Connect | Disconnect | Show window | Quit", "tray-menu-en" },
             Case { "ru", "Подключить | Отключить | Показать окно | Выйти", "tray-menu-ru" } }) {
        SCOPED_TRACE(one.language);
        Profile own;
        own.store(QStringLiteral("app_language"), QString::fromLatin1(one.language));
        Program app(own, Launch {});
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: tray menu: ") + QString::fromUtf8(one.menu)))
            << app.output.toStdString();
        QRect icon;
        ASSERT_TRUE(eventually([&] { return (icon = trayIconOf(app)).isValid(); })) << "no icon in the tray";
        app.settle(800);
        rightClick(icon);
        saveScreen(one.shot);
        x({ QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("Escape") });
        app.signal(SIGTERM);
        EXPECT_TRUE(app.waitForExit(20000));
    }
}

// Started at login: with a tray the window stays hidden (the services start all the same); a
// second start from the menu shows it. Without a tray it opens as always.
TEST_F(Tray, AStartAtLoginStaysHiddenInTheTrayUntilStartedAgain)
{
    auto app = std::make_unique<Program>(profile, Launch { .arguments = { QStringLiteral("--autostart") } });
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: started at login, hidden in the tray"))) << app->output.toStdString();
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: tray icon shown"))) << app->output.toStdString();
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] TunnelService initialized"))) << app->output.toStdString();
    app->settle(1500);
    EXPECT_FALSE(windowShown(*app)) << "the window opened";
    EXPECT_TRUE(trayIconOf(*app).isValid());
    saveScreen("tray-autostart-hidden");

    // The menu's launcher starts the program again: it hands over to this one and ends.
    Program again(profile, Launch {});
    ASSERT_TRUE(again.waitForExit(15000)) << again.output.toStdString();
    EXPECT_EQ(again.process.exitCode(), 0);
    ASSERT_TRUE(eventually([&] { return windowShown(*app); })) << app->output.toStdString();
    saveScreen("tray-autostart-shown");
    app->signal(SIGTERM);
    EXPECT_TRUE(app->waitForExit(20000));
}

TEST(NoTray, AStartAtLoginWithoutATrayOpensTheWindow)
{
    Profile profile;
    Program app(profile, Launch { .arguments = { QStringLiteral("--autostart") } });
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: started at login, with the window (no tray)")))
        << app.output.toStdString();
    ASSERT_TRUE(eventually([&] { return windowShown(app); })) << app.output.toStdString();
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(20000));
}

// A panel that starts after the program (as at login) still gets the icon.
TEST(NoTray, ATrayThatAppearsLaterGetsTheIcon)
{
    Profile profile;
    Program app(profile, Launch {});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: no system tray; the icon comes when one appears")))
        << app.output.toStdString();
    TrayHost tray;
    ASSERT_TRUE(tray.running()) << "trayer is missing (scripts/bootstrap.sh installs it)";
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: tray icon shown"), 15000)) << app.output.toStdString();
    QRect icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIconOf(app)).isValid(); })) << "no icon in the tray";
    EXPECT_TRUE(eventually([&] { return pixelsOf(icon, offRed) > 8; }));
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(20000));
}

// Without a tray closing the window quits, through the quit handshake, as it always did.
TEST(NoTray, ClosingTheWindowQuits)
{
    WindowManager wm;
    Profile profile;
    Program app(profile, Launch {});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: no system tray; the icon comes when one appears"))) << app.output.toStdString();
    ASSERT_TRUE(eventually([&] { return windowShown(app); }));
    app.settle(1000);
    app.click(QPoint(240, 60));
    app.key("alt+F4");
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    EXPECT_EQ(app.count(QStringLiteral("host: quit requested")), 1);
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1);
}

// The screen grabs need a display connection of this process.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
