// The real program, connected through the stand-in cores, loses one of them: the screen must
// go to disconnected with a message that names what stopped, nothing of the tunnel may be left
// (no core, the user's DNS back, no backup, no session record), and the same program must
// connect again. Runs under a private keyring (the administrator password) and its own Xvfb.
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace corvane::test;

const QPoint keyField(200, 217);
const QPoint powerCard(300, 176);
const QRect powerIcon(40, 140, 72, 72);
// The source chips of the logs page.
const QPoint sessionChip(50, 116);
const QPoint appChip(117, 116);
const QPoint connectionChip(196, 116);
const QPoint tunnelChip(283, 116);
const QPoint xrayChip(348, 116);
const QString key = QStringLiteral(
    "vless://11111111-2222-3333-4444-555555555555@127.0.0.1:443?type=tcp&security=none#de%3AFrankfurt");

bool greenish(QColor c)
{
    return c.green() > 120 && c.red() < 110 && c.blue() < 150;
}
bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}

QString hexName(const QString &service)
{
    return QString::fromLatin1(service.toUtf8().toHex());
}

// The one core whose executable is `name` (0 when none or more).
qint64 coreNamed(const Profile &profile, const QString &name)
{
    QList<qint64> found;
    const QMap<qint64, QString> cores = profile.runningCores();
    for (auto it = cores.cbegin(); it != cores.cend(); ++it)
        if (it.value().section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char('/') + name))
            found << it.key();
    return found.size() == 1 ? found[0] : 0;
}

struct Loss
{
    const char *core; // its executable
    int signal;
    const char *language;
    const char *message;
};

void PrintTo(const Loss &loss, std::ostream *os)
{
    *os << loss.core << " signal " << loss.signal << ' ' << loss.language;
}

class CoreLoss : public ::testing::TestWithParam<Loss>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(services.port(), 0);
        // "Fastest" picks the one server of the key through the priority service.
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"127.0.0.1\"]" });
        profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()));
        profile.store(QStringLiteral("app_language"), QString::fromLatin1(GetParam().language));
        // The user's own DNS server, which the override replaces and the teardown brings back.
        profile.writeState(QStringLiteral("network/dns/") + hexName(QStringLiteral("Wi-Fi")), "192.168.1.1\n");
    }
    QString privateDir() const { return profile.home() + QStringLiteral("/Library/Application Support/Corvane VPS"); }
    QStringList wifiDns() const
    {
        QFile file(profile.state() + QStringLiteral("/network/dns/") + hexName(QStringLiteral("Wi-Fi")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

TEST_P(CoreLoss, TheProgramShowsItGoesDownCleanlyAndConnectsAgain)
{
    const Loss &loss = GetParam();
    Program app(profile, QString());
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] TunnelService initialized"))) << app.output.toStdString();
    app.settle(1500);
    app.click(keyField);
    app.type(key);
    app.key("Return");
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; }))
        << app.output.toStdString();
    app.settle(1000);
    app.click(powerCard);
    app.settle(1500);
    app.type(QString::fromLatin1(Profile::sudoPassword));
    app.key("Return");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app.output.toStdString();
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, greenish) > 200; }));
    ASSERT_EQ(profile.runningCores().size(), 3) << "xray, sudo and sing-box";
    ASSERT_NE(wifiDns(), QStringList { QStringLiteral("192.168.1.1") }) << "DNS is overridden";

    const qint64 core = coreNamed(profile, QString::fromLatin1(loss.core));
    ASSERT_NE(core, 0) << profile.runningCores().values().join(u'\n').toStdString();
    app.setMark();
    ::kill(static_cast<pid_t>(core), loss.signal);

    // Within ten seconds: the message, the card off, and nothing of the tunnel left.
    const QString message = QString::fromUtf8(loss.message);
    ASSERT_TRUE(app.waitForMessage(message, 10000)) << app.output.toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; }, 10000));
    app.settle(400); // the message bar's entrance
    app.shoot(QStringLiteral("core-lost-%1-%2").arg(QLatin1String(loss.core), QLatin1String(loss.language)));
    EXPECT_TRUE(profile.runningCores().isEmpty()) << profile.runningCores().values().join(u'\n').toStdString();
    EXPECT_EQ(wifiDns(), QStringList { QStringLiteral("192.168.1.1") });
    EXPECT_FALSE(QFile::exists(privateDir() + QStringLiteral("/dns_backup.json")));
    EXPECT_FALSE(QFile::exists(privateDir() + QStringLiteral("/session.json")));
    // The core's last words are in the log, not in the message.
    EXPECT_EQ(app.countSinceMark(QStringLiteral("stopped by itself (exit code")), 1) << app.output.toStdString();

    // The same program connects again (the password comes from the keyring now).
    app.setMark();
    app.click(powerCard);
    ASSERT_TRUE(app.waitUntil([&] { return app.countSinceMark(QStringLiteral("[Tunnel] tunnel started")) == 1; }))
        << app.output.toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, greenish) > 200; }));
    EXPECT_EQ(profile.runningCores().size(), 3);
    app.click(powerCard);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel disconnected"))) << app.output.toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return profile.runningCores().isEmpty(); }, 10000));
    EXPECT_EQ(wifiDns(), QStringList { QStringLiteral("192.168.1.1") });

    // The logs page with only the lost core's chip on: its own lines, the last words included.
    ASSERT_TRUE(app.openConnectionLogs()) << app.output.toStdString();
    const bool proxy = QLatin1String(loss.core) == QLatin1String("xray");
    for (const QPoint chip : { sessionChip, appChip, connectionChip, proxy ? tunnelChip : xrayChip }) {
        app.click(chip);
        app.settle(200);
    }
    app.settle(400);
    app.shoot(QStringLiteral("core-lost-%1-%2-logs").arg(QLatin1String(loss.core), QLatin1String(loss.language)));
}

INSTANTIATE_TEST_SUITE_P(Cores, CoreLoss,
    ::testing::Values(Loss { "xray", SIGKILL, "en", "Connection lost: the proxy core stopped (exit code 137)" },
        Loss { "sing-box", SIGUSR1, "en", "Connection lost: the tunnel core stopped (exit code 2)" },
        Loss { "xray", SIGUSR1, "ru", "Соединение потеряно: прокси-ядро остановилось (код выхода 2)" },
        Loss { "sing-box", SIGKILL, "ru", "Соединение потеряно: ядро туннеля остановилось (код выхода 137)" }),
    [](const ::testing::TestParamInfo<Loss> &info) {
        std::string name = std::string(info.param.core) + "_" + (info.param.signal == SIGKILL ? "killed" : "failing")
            + "_" + info.param.language;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
