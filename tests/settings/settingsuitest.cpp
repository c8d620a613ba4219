// The way through the settings in the real program, in a real X window driven with xdotool:
// the header's settings button, the connection logs and back, the licences, Xray-core's
// licence, and back home; the rows by keyboard, the pages left with Escape.
#include "support/programundertest.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

const QPoint settingsButton(43, 29);
const QPoint backButton(36, 30);

using namespace corvane::test;

TEST(SettingsInTheProgram, FromTheHeaderThroughTheLogsAndLicencesAndBackHome)
{
    Profile profile;
    Program app(profile, shotPath("settings-ui-start"));
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    app.settle(800);

    const QString settingsShown = QStringLiteral("ui: page shown: settingsPage");
    app.click(settingsButton);
    ASSERT_TRUE(app.waitForOutput(settingsShown)) << app.output.toStdString();
    app.settle(500);
    app.shoot(QStringLiteral("settings-ui-page"));

    // Space toggles IPv6 support; the VPN is off.
    app.key("space");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("ui: message shown: Configuration applied")))
        << app.output.toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return profile.stored(QStringLiteral("ipv6_support_status")).toBool(); }, 5000));

    // Start at login by Tab and Space: the entry lands in the profile's XDG_CONFIG_HOME and
    // starts this very program, hidden in the tray; Space again takes it away.
    const QString entry = profile.home() + QStringLiteral("/.config/autostart/com.corvane.vps.desktop");
    app.key("Tab");
    app.key("space");
    ASSERT_TRUE(app.waitUntil([&] { return QFileInfo::exists(entry); }, 5000)) << entry.toStdString();
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + corvane::test::programPath() + QStringLiteral(" --autostart\n")))
        << text.toStdString();
    app.shoot(QStringLiteral("settings-ui-start-at-login"));
    app.key("space");
    EXPECT_TRUE(app.waitUntil([&] { return !QFileInfo::exists(entry); }, 5000));

    // The connection logs by Tab and Enter, back with the top bar's button.
    app.key("Tab");
    app.key("Return");
    app.settle(800);
    app.shoot(QStringLiteral("settings-ui-logs"));
    app.click(backButton);
    ASSERT_TRUE(app.waitForCount(settingsShown, 2)) << app.output.toStdString();
    app.settle(400);

    // Down to the licences row, past the four links.
    app.key("Tab", 6);
    app.shoot(QStringLiteral("settings-ui-licenses-row"));
    app.key("Return");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("ui: page shown: licensesPage"))) << app.output.toStdString();
    app.settle(400);
    app.key("Return");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("ui: page shown: licenseDetailPage Xray-core 16726")))
        << app.output.toStdString();
    app.settle(400);
    app.shoot(QStringLiteral("settings-ui-license"));

    app.key("Escape");
    ASSERT_TRUE(app.waitForCount(QStringLiteral("ui: page shown: licensesPage"), 2)) << app.output.toStdString();
    app.settle(400);
    app.key("Escape");
    ASSERT_TRUE(app.waitForCount(settingsShown, 3)) << app.output.toStdString();
    app.settle(400);
    app.key("Escape");
    app.settle(600);
    app.shoot(QStringLiteral("settings-ui-home"));
    // Home again: the header's button opens the page anew, which reads the stored value.
    EXPECT_EQ(app.output.count(settingsShown), 3);
    app.click(settingsButton);
    ASSERT_TRUE(app.waitForCount(settingsShown, 4)) << app.output.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
