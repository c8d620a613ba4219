// The whole program with the Linux engine, in the client namespace of a NetnsLab, under Xvfb: a
// vmess key entered, a connection made from the keyboard, the page showing Protected, the
// machine's traffic going through the real v2ray server, and back. The program runs as root
// here and so does the helper's work itself (no helper on its system bus). Once in each
// language, with screenshots to look at.

#include "enginetestsupport.h"
#include "helpertestbus.h"
#include "netns/netnslab.h"
#include "netns/netnslabtest.h"
#include "support/programundertest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvane::test;

namespace {

// Fixed places of the home screen, in window coordinates.
const QRect powerIcon(40, 140, 72, 72);

bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}
bool greenish(QColor c)
{
    return c.green() > 120 && c.red() < 110 && c.blue() < 150;
}

void xdotool(const QStringList &args)
{
    runTool(QStringLiteral("xdotool"), args);
}

class LinuxProgram : public NetnsLabTest
{
protected:
    QString missingProgram() const override
    {
        if (runTool(QStringLiteral("which"), { QStringLiteral("xdotool") }).isEmpty())
            return QStringLiteral("xdotool is not installed (scripts/bootstrap.sh)");
        return {};
    }

    void SetUp() override
    {
        NetnsLabTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The priority hosts the "Fastest" choice asks for, on the client namespace's own
        // loopback (which only this test's namespace has, so the port is free).
        const QString served = lab_->dir() + QStringLiteral("/priority");
        const QString priority = served + QStringLiteral("/v1/servers");
        ASSERT_TRUE(QDir().mkpath(priority));
        QFile hosts(priority + QStringLiteral("/priority"));
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("[\"198.51.100.1\"]");
        hosts.close();
        Child *priorityServer = lab_->spawn(lab_->client(),
            { findProgram(QStringLiteral("python3")), QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                QStringLiteral("8099"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                served });
        ASSERT_TRUE(priorityServer->waitForLine(QStringLiteral("Serving HTTP"), 10000)) << priorityServer->output().toStdString();

        // The machine's own PATH: the stand-in cores are the macOS engine's.
        profile.variables.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        profile.variables.insert(QStringLiteral("CORVANE_ENGINE"), QStringLiteral("linux"));
        // No packager's folder either: its x64/xray would be the stand-in.
        profile.variables.insert(QStringLiteral("CORVANE_PLUGIN_RESOURCES_DIR"), profile.root() + QStringLiteral("/no-plugin"));
        profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), QStringLiteral("http://127.0.0.1:8099"));
        profile.variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + profile.root() + QStringLiteral("/no-system-bus"));
        profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_CORE_USER"), QStringLiteral("nobody"));
        profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR"), lab_->dir() + QStringLiteral("/run"));
        profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV"), QStringLiteral("SSL_CERT_FILE=") + lab_->caFile());
    }

    void TearDown() override
    {
        bus.reset();
        NetnsLabTest::TearDown();
    }

    Launch launch(const QString &shot) const
    {
        return Launch { .screenshot = shotPath(shot),
            .wrapper = { findProgram(QStringLiteral("ip")), QStringLiteral("netns"), QStringLiteral("exec"), lab_->client() } };
    }

    static void focus(Program &app)
    {
        xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("Corvane VPS"), QStringLiteral("windowfocus"), QStringLiteral("--sync") });
        app.settle(100);
    }
    static void press(Program &app, const char *keys)
    {
        xdotool(QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60") }
            + QString::fromLatin1(keys).split(u' '));
        app.settle(150);
    }

    // From the connected screen with the key stored: Tab to the connect card, Space; the page
    // turns Protected and the machine's traffic goes through the proxy; Space again ends it.
    void connectAndBack(Program &app, const QString &language)
    {
        ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; })) << app.output.toStdString();
        focus(app);
        press(app, "Tab Tab");
        press(app, "space");
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app.output.toStdString();
        ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, greenish) > 200; }))
            << app.output.toStdString();
        app.settle(400);
        app.shoot(QStringLiteral("linux-engine-protected-") + language);
        EXPECT_FALSE(app.output.contains(QStringLiteral("dialog shown: sudoPasswordDialog")));
        EXPECT_TRUE(lab_->clientHasTable());

        // By the name only the lab's dnsmasq knows, through the proxy, as its access log shows.
        const RunResult page = lab_->clientCurl(QStringLiteral("http://secret.corvane.test/"));
        EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token());
        EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:192.0.2.10:80")));
        EXPECT_TRUE(lab_->accessLog().contains(QStringLiteral("vmess-tcp@corvane.test")));

        press(app, "space");
        ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; })) << app.output.toStdString();
        ASSERT_TRUE(app.waitUntil([&] { return !lab_->clientHasTable(); }, 5000));
        app.settle(300);
        app.shoot(QStringLiteral("linux-engine-disconnected-") + language);
        const RunResult direct = lab_->clientCurl(QStringLiteral("http://198.51.100.20:8080/"));
        EXPECT_EQ(direct.output, QStringLiteral("direct-") + lab_->token());
        EXPECT_FALSE(lab_->clientCurl(QStringLiteral("http://192.0.2.10/"), 1).ok());
    }

    std::unique_ptr<HelperTestBus> bus;
    Profile profile;
};

TEST_F(LinuxProgram, KeyConnectProtectedCurlDisconnectInBothLanguages)
{
    const ProxyInbound *inbound = NetnsLab::proxyInbound(QStringLiteral("vmess-tcp"));
    ASSERT_NE(inbound, nullptr);
    const QString key = lab_->shareLink(*inbound);
    {
        profile.store(QStringLiteral("app_language"), QStringLiteral("en"));
        Program app(profile, launch(QStringLiteral("linux-engine-first-frame")));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
        focus(app);
        press(app, "Tab Tab");
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), key });
        app.settle(200);
        press(app, "Return");
        connectAndBack(app, QStringLiteral("en"));
    }
    {
        profile.store(QStringLiteral("app_language"), QStringLiteral("ru"));
        Program app(profile, launch(QStringLiteral("linux-engine-stored-first-frame-ru")));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
        connectAndBack(app, QStringLiteral("ru"));
    }
}

// With the helper on the system bus the program uses it, even as root; killed while connected,
// it leaves the bus, and the helper ends its session: no table, traffic direct.
TEST_F(LinuxProgram, ThroughTheHelperAndKilledWhileConnected)
{
    bus = std::make_unique<HelperTestBus>();
    const QString why = startHelperInLab(*bus, *lab_);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    profile.variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus->address());

    Program app(profile, launch(QStringLiteral("linux-engine-helper-first-frame")));
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    focus(app);
    press(app, "Tab Tab");
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
        lab_->shareLink(*NetnsLab::proxyInbound(QStringLiteral("trojan-tls"))) });
    app.settle(200);
    press(app, "Return");
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; })) << app.output.toStdString();
    focus(app);
    press(app, "Tab Tab");
    press(app, "space");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app.output.toStdString();
    EXPECT_TRUE(app.output.contains(QStringLiteral("routing through corvane-vps-helper on the system bus")));
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, greenish) > 200; })) << app.output.toStdString();
    EXPECT_EQ(lab_->clientCurl(QStringLiteral("http://secret.corvane.test/")).output, QStringLiteral("web-") + lab_->token());
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("trojan-tls@corvane.test")));
    ASSERT_EQ(childProcessesOf(bus->helper().processId()).size(), 1);

    app.signal(SIGKILL);
    ASSERT_TRUE(app.waitForExit(5000));
    EXPECT_TRUE(app.waitUntil([&] { return !lab_->clientHasTable(); }, 10000)) << bus->helperOutput().toStdString();
    EXPECT_TRUE(app.waitUntil([&] { return childProcessesOf(bus->helper().processId()).isEmpty(); }, 10000));
    EXPECT_EQ(lab_->clientCurl(QStringLiteral("http://198.51.100.20:8080/")).output, QStringLiteral("direct-") + lab_->token());
    EXPECT_FALSE(lab_->clientCurl(QStringLiteral("http://192.0.2.10/"), 1).ok());
}

// A REALITY key with only Debian's v2ray: refused with a message naming the feature and the
// core, in the user's language; nothing routed, and the server never hears of it.
TEST_F(LinuxProgram, ARealityKeyIsRefusedWithAMessageInEachLanguage)
{
    const QString reality = QStringLiteral("vless://%1@198.51.100.1:10012?security=reality&sni=www.example.com"
                                           "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&type=tcp#reality")
                                .arg(lab_->uuid());
    const struct
    {
        const char *language;
        const char *message;
    } cases[] = {
        { "en", "This key needs REALITY, which v2ray 4.34 on this computer does not support. Install Xray-core to use this key." },
        { "ru", "Этому ключу нужно: REALITY, а v2ray 4.34 на этом компьютере это не поддерживает. Установите Xray-core, чтобы пользоваться ключом." },
    };
    bool keyAdded = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        profile.store(QStringLiteral("app_language"), QString::fromLatin1(c.language));
        Program app(profile, launch(QStringLiteral("linux-engine-reality-first-frame-") + QLatin1String(c.language)));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
        focus(app);
        if (!keyAdded) {
            press(app, "Tab Tab");
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), reality });
            app.settle(200);
            press(app, "Return");
            keyAdded = true;
        }
        ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; })) << app.output.toStdString();
        const qsizetype logged = lab_->accessLog().size();
        focus(app);
        app.setMark();
        press(app, "Tab Tab");
        press(app, "space");
        ASSERT_TRUE(app.waitForMessage(QString::fromUtf8(c.message))) << app.output.toStdString();
        app.settle(400);
        app.shoot(QStringLiteral("linux-engine-reality-refused-") + QLatin1String(c.language));
        EXPECT_FALSE(lab_->clientHasTable());
        EXPECT_EQ(app.countSinceMark(QStringLiteral("[Tunnel] tunnel started")), 0);
        EXPECT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; }));
        EXPECT_EQ(lab_->accessLog().mid(logged), QString()) << "the server heard of it";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
