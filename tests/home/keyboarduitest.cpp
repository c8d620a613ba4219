// The real program driven from the keyboard alone, in a real X window under Xvfb: a key entered,
// a connection made and a routing chip chosen without a mouse, and a mandatory update accepted.
// The engine runs over its stand-in executables; links open through a stand-in `xdg-open` that
// writes down what it was given. The test runs under a private keyring and an Xvfb of its own.
#include "catalog/fakesubscriptionserver.h"
#include "remoteconfig/fakeremoteconfigserver.h"
#include "support/programundertest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane::test;

namespace {

const char *const key
    = "vless://11111111-2222-3333-4444-555555555555@a.example:443?type=tcp&security=none#de%3AFrankfurt";

// Fixed places of the connected screen, in window coordinates.
const QRect powerIcon(40, 140, 72, 72);
const QRect getAKey(40, 280, 400, 40);
// The mandatory update dialog's accept button (above its label) and the band of its focus ring.
const QRect acceptFill(110, 432, 260, 8);
const QRect acceptRingBand(110, 423, 260, 3);
// The two-unit band just above the connect card, where its focus ring is drawn.
const QRect powerRingBand(60, 117, 360, 2);

void xdotool(const QStringList &args)
{
    runTool(QStringLiteral("xdotool"), args);
}

bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}
bool greenish(QColor c)
{
    return c.green() > 120 && c.red() < 110 && c.blue() < 150;
}
bool primaryish(QColor c)
{
    return c.red() > 110 && c.blue() > 170 && c.green() < 90;
}
// The accent of the default palette, #9E26DD.
bool accent(QColor c)
{
    return std::abs(c.red() - 0x9E) < 24 && std::abs(c.green() - 0x26) < 24 && std::abs(c.blue() - 0xDD) < 24;
}

// The shared profile, with an `xdg-open` first on PATH that records the addresses it is asked
// to open.
class KeyboardProfile : public Profile
{
public:
    KeyboardProfile()
    {
        const QString bin = root() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$CORVANE_TEST_OPENED\"\n");
        script.close();
        QFile::setPermissions(
            bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        variables.insert(QStringLiteral("CORVANE_TEST_OPENED"), opened());
        variables.insert(
            QStringLiteral("PATH"), bin + u':' + fakesFolder() + u':' + qEnvironmentVariable("PATH"));
    }

    QString opened() const { return root() + QStringLiteral("/opened.txt"); }
    QStringList openedAddresses() const
    {
        QFile file(opened());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// The program and the keyboard: keys go to the focused window, as a user's would.
class KeyboardUser
{
public:
    KeyboardUser(const Profile &profile, const char *shot)
        : program(profile, shotPath(shot))
    { }
    ~KeyboardUser()
    {
        // Ask for a clean end, so that the stand-in tunnel goes down with the program.
        if (program.process.state() != QProcess::NotRunning) {
            program.signal(SIGTERM);
            program.waitForExit(15000);
        }
    }

    // The window has the keyboard, as a window manager gives it to a new window (the pointer
    // stays where it is).
    bool started()
    {
        if (!program.waitForOutput(QStringLiteral("host: screenshot saved")))
            return false;
        focusWindow();
        return true;
    }
    void focusWindow()
    {
        xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral("Corvane VPS"), QStringLiteral("windowfocus"),
            QStringLiteral("--sync") });
        settle(100);
    }
    void settle(int ms) { program.waitForOutput(QStringLiteral("\x01never printed"), ms); }
    bool waitUntil(const std::function<bool()> &done, int limitMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs)
                return false;
            settle(100);
        }
        return true;
    }

    // Keys one after the other, e.g. "Tab Tab".
    void press(const char *keys)
    {
        xdotool(QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60") }
            + QString::fromLatin1(keys).split(u' '));
        settle(150);
    }
    void type(const QString &text)
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text });
        settle(100);
    }

    QPoint origin()
    {
        if (origin_.isNull()) {
            const QString info
                = runTool(QStringLiteral("xwininfo"), { QStringLiteral("-name"), QStringLiteral("Corvane VPS") });
            const auto field = [&](const char *label) {
                const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
                return m.hasMatch() ? m.captured(1).toInt() : 0;
            };
            origin_ = QPoint(field("Absolute upper-left X"), field("Absolute upper-left Y"));
        }
        return origin_;
    }
    QImage window()
    {
        const QPoint o = origin();
        return QGuiApplication::primaryScreen()->grabWindow(0, o.x(), o.y(), 480, 820).toImage();
    }
    QImage shoot(const char *name)
    {
        const QImage image = window();
        image.save(shotPath(name));
        return image;
    }
    std::string output() const { return program.output.toStdString(); }

    Program program;

private:
    QPoint origin_;
};

class Keyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(services.port(), 0);
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"a.example\"]" });
        profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()));
    }

    catalogtest::FakeSubscriptionServer services;
    KeyboardProfile profile;
};

TEST_F(Keyboard, KeyConnectionAndRoutingWithoutAMouse)
{
    // First start: the key is entered from the keyboard (Tab past the settings button to the
    // field), which stores the catalogue.
    {
        KeyboardUser user(profile, "keyboard-first-frame");
        ASSERT_TRUE(user.started()) << user.output();
        // The key-entry screen is there once its get-a-key button is drawn.
        ASSERT_TRUE(user.waitUntil([&] { return countPixels(user.window(), getAKey, primaryish) > 2000; }))
            << user.output();
        user.focusWindow();
        user.press("Tab Tab");
        user.type(QString::fromLatin1(key));
        user.shoot("keyboard-key-typed");
        user.press("Return");
        ASSERT_TRUE(user.waitUntil([&] { return countPixels(user.window(), powerIcon, reddish) > 20; }))
            << user.output();
        EXPECT_TRUE(
            profile.stored(QStringLiteral("subscription_json")).toString().contains(QStringLiteral("a.example")));
    }

    // From the stored catalogue: Tab to the connect card, Space connects.
    KeyboardUser user(profile, "keyboard-stored-first-frame");
    ASSERT_TRUE(user.started()) << user.output();
    ASSERT_TRUE(user.waitUntil([&] { return countPixels(user.window(), powerIcon, reddish) > 20; })) << user.output();
    user.settle(300);
    const QImage unfocused = user.window();
    EXPECT_LT(countPixels(unfocused, powerRingBand, accent), 20) << "no ring before the keyboard is used";
    user.press("Tab Tab");
    const QImage focused = user.shoot("keyboard-power-card-focused");
    EXPECT_GT(countPixels(focused, powerRingBand, accent), 500) << "the card's focus ring is in the accent colour";

    user.press("space");
    ASSERT_TRUE(user.program.waitForOutput(QStringLiteral("ui: dialog shown: sudoPasswordDialog"))) << user.output();
    // The field takes the keyboard once the dialog has opened; on a busy machine that is later.
    user.settle(1200);
    user.shoot("keyboard-password-dialog");
    user.type(QString::fromLatin1(Profile::sudoPassword));
    user.press("Return");
    ASSERT_TRUE(user.program.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << user.output();
    ASSERT_TRUE(user.waitUntil([&] { return countPixels(user.window(), powerIcon, greenish) > 200; })) << user.output();
    user.settle(300);
    // The dialog hands the keyboard back to the card it came from.
    const QImage connected = user.shoot("keyboard-connected");
    EXPECT_GT(countPixels(connected, powerRingBand, accent), 500) << "the focus went back to the card";

    // Past the current server to the first routing chip ("ads"); Space chooses it.
    user.press("Tab Tab");
    user.shoot("keyboard-chip-focused");
    user.press("space");
    const QStringList expected { QStringLiteral("russian"), QStringLiteral("banks"), QStringLiteral("ads") };
    ASSERT_TRUE(user.waitUntil([&] {
        return profile.stored(QStringLiteral("routing_geo_categories")).toStringList() == expected;
    })) << profile.stored(QStringLiteral("routing_geo_categories")).toStringList().join(u',').toStdString();
    user.settle(300);
    user.shoot("keyboard-chip-chosen");

    // Escape on the home screen does nothing: still connected, nothing pushed or closed.
    const int disconnects = user.program.count(QStringLiteral("disconnect requested"));
    user.press("Escape");
    user.settle(800);
    EXPECT_EQ(user.program.count(QStringLiteral("disconnect requested")), disconnects) << user.output();
    EXPECT_FALSE(user.program.output.contains(QStringLiteral("ui: page shown")));
    EXPECT_GT(countPixels(user.window(), powerIcon, greenish), 200);
    user.shoot("keyboard-after-escape");
    EXPECT_FALSE(user.program.output.contains(QStringLiteral("A user-interface framework error occurred")))
        << user.output();
}

TEST_F(Keyboard, AMandatoryUpdateIsAcceptedWithTabAndEnterAndEscapeKeepsIt)
{
    rctest::FakeRemoteConfigServer remote;
    remote.setValue(QStringLiteral("update_config_key"),
        QStringLiteral(R"({"version":"99.0.0","is_mandatory":true,"dialog_title":"Update required",)"
                       R"("dialog_body_text":"This version no longer connects.","accept_button_text":"Update",)"
                       R"("accept_button_url":"https://example.com/download"})"));
    profile.variables.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), remote.url());
    KeyboardUser user(profile, "keyboard-update-first-frame");
    ASSERT_TRUE(user.program.waitForOutput(QStringLiteral("ui: dialog shown: updateRequiredDialog"))) << user.output();
    user.focusWindow();
    user.settle(500);

    // A mandatory dialog stays on Escape.
    user.press("Escape");
    user.settle(300);
    user.press("Tab");
    const QImage focused = user.shoot("keyboard-update-accept-focused");
    // The accept button keeps its gradient, and its ring sits just outside it.
    EXPECT_GT(countPixels(focused, acceptFill, primaryish), 1500);
    EXPECT_GT(countPixels(focused, acceptRingBand, accent), 200);
    user.press("Return");
    ASSERT_TRUE(user.waitUntil([&] { return !profile.openedAddresses().isEmpty(); }, 10000)) << user.output();
    EXPECT_EQ(profile.openedAddresses(), QStringList { QStringLiteral("https://example.com/download") });

    // Still there: Space opens the address again.
    user.press("space");
    ASSERT_TRUE(user.waitUntil([&] { return profile.openedAddresses().size() == 2; }, 10000)) << user.output();
    user.shoot("keyboard-update-after-accept");
}

} // namespace

// The fakes need an event loop, the screen grabs a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
