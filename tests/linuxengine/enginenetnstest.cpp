// The Linux engine carrying real traffic. A NetnsLab gives a client namespace behind a real v2ray
// server; the engine connects with the share link a user would paste, either in a process of its
// own inside the client namespace doing the root work itself (enginedriver, --side in-process),
// or from this test through the real helper, which runs in the client namespace on a private
// system bus. A case counts only when the server's access log shows the traffic.

#include "enginetestsupport.h"
#include "helpertestbus.h"
#include "netns/netnslab.h"
#include "netns/netnslabtest.h"

#include "engine/corelocator.h"
#include "engine/linuxtunnel.h"
#include "engine/linuxtunnelerror.h"
#include "links/coreunsupportederror.h"
#include "links/sharelink.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace corvane::test {
namespace {

// The checks every test here makes of the client namespace.
class EngineNetnsTest : public NetnsLabTest
{
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before lab_ is used.
    void SetUp() override
    {
        NetnsLabTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        resolvConf = lab_->dir() + QStringLiteral("/resolv.conf");
        QFile file(resolvConf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("nameserver 192.0.2.53\n");
    }

    void TearDown() override
    {
        // The output is read before the base class takes the lab down, and the pointer is cleared
        // so that nothing uses the child afterwards.
        if (HasFailure() && driver)
            std::cerr << "--- engine output ---\n" << driver->output().toStdString() << "---\n";
        driver = nullptr;
        NetnsLabTest::TearDown();
    }

    // The tag must name one of the lab's inbounds, since the result of the lookup is dereferenced
    // directly.
    QString link(const char *tag) const { return lab_->shareLink(*NetnsLab::proxyInbound(QString::fromLatin1(tag))); }

    // The engine in the client namespace, doing the root work itself.
    bool startDriver(bool ipv6 = false)
    {
        // The core runs as nobody and gets SSL_CERT_FILE, which points it at the lab's own
        // certificate authority; without that, the TLS inbounds would fail certificate checks.
        QStringList command { QStringLiteral(CORVANE_ENGINE_DRIVER), QStringLiteral("--side"), QStringLiteral("in-process"),
            QStringLiteral("--resolv-conf"), resolvConf, QStringLiteral("--core-user"), QStringLiteral("nobody"),
            QStringLiteral("--runtime-dir"), lab_->dir() + QStringLiteral("/run"), QStringLiteral("--core-env"),
            QStringLiteral("SSL_CERT_FILE=") + lab_->caFile() };
        if (ipv6)
            command << QStringLiteral("--ipv6");
        driver = lab_->spawn(lab_->client(), command);
        // Waits for "ready" because the driver can only act on commands once its tunnel exists.
        return driver->started() && driver->waitForLine(QStringLiteral("ready"), 10000);
    }

    // "done connect <ms>" or the failure line.
    QString driverConnect(const QString &shareLink)
    {
        driver->send(QStringLiteral("connect ") + shareLink);
        QString line;
        // Polls in slices of 100 ms, 300 times, so about 30 s at most. Waiting for "done connect"
        // in one go would sit out the whole time after a failure, which prints a different line.
        // The search for "failed " covers all output so far, so use a new driver after a failed
        // connect.
        for (int i = 0; i < 300; ++i) {
            if (driver->waitForLine(QStringLiteral("done connect"), 100, &line))
                return line;
            if (driver->output().contains(QLatin1String("failed ")))
                return driver->output().mid(driver->output().indexOf(QLatin1String("failed ")));
        }
        return QStringLiteral("<no answer>");
    }

    // By the name only the lab's dnsmasq knows, over TCP, and a UDP round trip; both through the
    // proxy inbound `tag`, as its access log shows.
    void expectThroughProxy(const char *tag)
    {
        // The body starts with "web-" for the server behind the proxy and "direct-" for the proxy
        // server's own, so it tells which one answered.
        const RunResult page = lab_->clientCurl(QStringLiteral("http://secret.corvane.test/"));
        EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token());
        const RunResult udp = lab_->clientUdpRoundTrip();
        EXPECT_TRUE(udp.ok()) << udp.output.toStdString();
        const QString email = QString::fromLatin1(tag) + QStringLiteral("@corvane.test");
        // The log is written by another process and may lag behind the answer, so the page's line
        // is awaited before the log is split up.
        EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:192.0.2.10:80")));
        const QStringList lines = lab_->accessLog().split(QLatin1Char('\n'));
        // The page, the UDP round trip and the name lookup that came before the page. Destination
        // and user have to be on the same line, so traffic that went through another inbound does
        // not count.
        for (const char *destination : { "tcp:192.0.2.10:80", "udp:192.0.2.10:7007", "udp:192.0.2.53:53" }) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                [&](const QString &line) { return line.contains(QLatin1String(destination)) && line.contains(email); }))
                << destination << " not in the access log:\n"
                << lab_->accessLog().toStdString();
        }
    }

    // No table; the server's own web server answers directly and the proxy never hears of it;
    // the namespace behind the proxy is out of reach.
    void expectDirect()
    {
        EXPECT_FALSE(lab_->clientHasTable());
        // The log only grows; remembering its length lets the check below look at new text alone,
        // since earlier traffic may still be in it.
        const qsizetype logged = lab_->accessLog().size();
        const RunResult direct = lab_->clientCurl(QStringLiteral("http://198.51.100.20:8080/"));
        EXPECT_EQ(direct.output, QStringLiteral("direct-") + lab_->token());
        EXPECT_FALSE(lab_->accessLog().mid(logged).contains(QLatin1String("198.51.100.20:8080")));
        // The same web server answered through the proxy in expectThroughProxy, so failing to
        // reach it shows that the tunnel is really gone.
        EXPECT_FALSE(lab_->clientCurl(QStringLiteral("http://192.0.2.10/"), 1).ok());
    }

    QString resolvConf;
    // Not owned here: the child comes from the lab's spawn(). Null until a test starts one, which
    // TearDown checks for.
    Child *driver = nullptr;
};

// ---- In-process: the program runs as root and does the helper's work ----------------------

class EngineInProcessProtocolTest : public EngineNetnsTest, public ::testing::WithParamInterface<ProxyInbound>
{
};

// Runs once for each inbound the lab offers, so an inbound added there is covered without a change
// here.
TEST_P(EngineInProcessProtocolTest, CarriesTheMachineAndLeavesNothingOnDisconnect)
{
    const ProxyInbound inbound = GetParam();
    ASSERT_TRUE(startDriver());
    const QString done = driverConnect(link(inbound.tag));
    ASSERT_TRUE(done.startsWith(QLatin1String("done connect"))) << done.toStdString();
    EXPECT_TRUE(driver->output().contains(QLatin1String("status connected")));
    EXPECT_TRUE(lab_->clientHasTable());
    expectThroughProxy(inbound.tag);

    driver->send(QStringLiteral("disconnect"));
    ASSERT_TRUE(driver->waitForLine(QStringLiteral("done disconnect"), 10000));
    // The driver is still running at this point, so it is the disconnect that ends the core, not
    // the death of its parent.
    EXPECT_TRUE(spinUntil([&] { return childProcessesOf(driver->pid()).isEmpty(); }, 5000)) << "the core outlived the session";
    expectDirect();
}

// Test names may hold only letters, digits and underscores, while tags contain hyphens, as in
// "vmess-tcp"; hence the function that makes the name.
INSTANTIATE_TEST_SUITE_P(EveryInbound, EngineInProcessProtocolTest, ::testing::ValuesIn(NetnsLab::proxyInbounds()),
    [](const ::testing::TestParamInfo<ProxyInbound> &info) { return inboundTestName(info.param); });

// A killed core leaves the engine alive to report the loss. A killed engine can neither report nor
// clean up, so there the machine has to become direct without its help.
TEST_F(EngineNetnsTest, InProcessKillsLeaveTheMachineDirectAndTheEngineSaysSo)
{
    const struct
    {
        const char *name;
        bool killEngine; // else the core
    } cases[] = { { "core killed", false }, { "engine killed", true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startDriver());
        ASSERT_TRUE(driverConnect(link("vmess-tcp")).startsWith(QLatin1String("done connect")));
        // Shows that traffic went through the tunnel before the kill; otherwise the direct check
        // afterwards would prove little.
        ASSERT_EQ(lab_->clientCurl(QStringLiteral("http://secret.corvane.test/")).output, QStringLiteral("web-") + lab_->token());
        // `ip netns exec` runs the engine in its own place; the core is the engine's child.
        const QList<qint64> cores = childProcessesOf(driver->pid());
        // Also makes sure that cores.first() below exists and is the core.
        ASSERT_EQ(cores.size(), 1);
        if (c.killEngine) {
            driver->killHard();
            ASSERT_TRUE(driver->waitForExit(5000));
            // The owner table goes with its holder, the core with its parent.
            EXPECT_TRUE([&] {
                // Signal 0 sends nothing and only asks whether the process exists. The core is not
                // a child of this test, so it cannot be waited for; it is polled for up to 50
                // times 100 ms, or 5 s.
                for (int i = 0; i < 50 && ::kill(static_cast<pid_t>(cores.first()), 0) == 0; ++i)
                    spinFor(100);
                return ::kill(static_cast<pid_t>(cores.first()), 0) != 0;
            }());
        } else {
            ::kill(static_cast<pid_t>(cores.first()), SIGKILL);
            QString line;
            ASSERT_TRUE(driver->waitForLine(QStringLiteral("status lost"), 10000, &line));
            // A process ended by a signal is reported as 128 plus the signal number, so SIGKILL,
            // which is 9, gives 137.
            EXPECT_EQ(line, QStringLiteral("status lost proxyCore %1").arg(128 + SIGKILL));
        }
        expectDirect();
        // End of input makes the driver abandon its tunnel and quit. The wait keeps this engine
        // from overlapping the next case's in the same namespace; after a hard kill it has already
        // gone.
        driver->closeInput();
        driver->waitForExit(5000);
    }
}

TEST_F(EngineNetnsTest, IPv6GoesThroughTheProxyWhenOnAndNowhereWhenOff)
{
    const QString v6page = QStringLiteral("http://[2001:db8:2::10]/");
    for (const bool ipv6 : { true, false }) {
        SCOPED_TRACE(ipv6 ? "IPv6 on" : "IPv6 off");
        // IPv6 is an option given when the driver starts, so each setting needs a process of its
        // own.
        ASSERT_TRUE(startDriver(ipv6));
        const QString done = driverConnect(link("vless-tcp"));
        ASSERT_TRUE(done.startsWith(QLatin1String("done connect"))) << done.toStdString();
        // Taken after connecting, so that the IPv6 off case searches only what the requests below
        // add to the log.
        const qsizetype logged = lab_->accessLog().size();
        const RunResult page = lab_->clientCurl(v6page, 3);
        if (ipv6) {
            EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token());
            EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:[2001:db8:2::10]:80"))) << lab_->accessLog().toStdString();
        } else {
            // Refused rather than sent around the proxy: not even the server's own web server,
            // which the client reaches directly over IPv6 once the tunnel is down.
            EXPECT_FALSE(page.ok()) << page.output.toStdString();
            EXPECT_FALSE(lab_->accessLog().mid(logged).contains(QLatin1String("2001:db8:2::10")));
            EXPECT_FALSE(lab_->clientCurl(QStringLiteral("http://[2001:db8:51::20]:8080/"), 3).ok());
        }
        driver->send(QStringLiteral("disconnect"));
        ASSERT_TRUE(driver->waitForLine(QStringLiteral("done disconnect"), 10000));
        if (!ipv6) {
            // The control for the refusal above: the same address answers once the tunnel is down,
            // so it was the tunnel that blocked it and not a missing route.
            EXPECT_EQ(lab_->clientCurl(QStringLiteral("http://[2001:db8:51::20]:8080/")).output, QStringLiteral("direct-") + lab_->token());
        }
        driver->closeInput();
        driver->waitForExit(5000);
    }
}

TEST_F(EngineNetnsTest, ARootStartRemovesTheRuleAndRouteAKilledRunLeft)
{
    // What a SIGKILLed root run leaves: its table died with it, its rule and route stay.
    for (const char *family : { "-4", "-6" }) {
        // Puts the rule in place by hand, once per address family, because "ip rule" handles IPv4
        // and IPv6 separately.
        ASSERT_TRUE(lab_->exec(lab_->client(), { findProgram(QStringLiteral("ip")), QString::fromLatin1(family), QStringLiteral("rule"),
                                                  QStringLiteral("add"), QStringLiteral("fwmark"), QStringLiteral("0x1c0"),
                                                  QStringLiteral("lookup"), QStringLiteral("451") })
                        .ok());
    }
    // Collects the rules of both families that point at table 451; an empty string means none is
    // left.
    const auto ourRules = [&] {
        QString rules;
        for (const char *family : { "-4", "-6" })
            for (const QString &line :
                lab_->exec(lab_->client(), { findProgram(QStringLiteral("ip")), QString::fromLatin1(family), QStringLiteral("rule") })
                    .output.split(QLatin1Char('\n')))
                if (line.contains(QLatin1String("lookup 451")))
                    rules += line + QLatin1Char('\n');
        return rules;
    };
    // Shows that the rules are there and that the search finds them, so the empty result at the
    // end means they were removed.
    ASSERT_NE(ourRules(), QString());

    ASSERT_TRUE(startDriver());
    // Recovery needs no connect before it; the driver has only been started.
    driver->send(QStringLiteral("recover"));
    QString line;
    ASSERT_TRUE(driver->waitForLine(QStringLiteral("earlier session"), 10000, &line));
    // Printed before the recovery begins, so it describes what the killed run left behind.
    EXPECT_EQ(line, QStringLiteral("earlier session yes"));
    ASSERT_TRUE(driver->waitForLine(QStringLiteral("done recover"), 10000));
    EXPECT_EQ(ourRules(), QString());
    expectDirect();
}

// ---- Through the real helper on a private system bus ---------------------------------------

class EngineThroughHelperTest : public EngineNetnsTest
{
protected:
    // The lab has to stand before the helper is started inside it, so the base SetUp runs first
    // and its skip or failure is checked again here.
    void SetUp() override
    {
        EngineNetnsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bus = std::make_unique<HelperTestBus>();
        // An empty text means success; otherwise it holds the reason, which becomes the failure
        // message.
        const QString why = startHelperInLab(*bus, *lab_);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        client = bus->newClient();
        ASSERT_TRUE(client.isConnected());
        CoreLocator::forgetVersions();
        LinuxTunnelOptions options;
        options.side = LinuxTunnelOptions::Side::helper;
        options.systemBus = [this] { return client; };
        options.resourcesDir = QString();
        // The same file the in-process driver is given, so the name server expected in the log is
        // the same on both sides.
        options.resolvConf = resolvConf;
        tunnel = std::make_unique<LinuxTunnel>([](const LogArea &, const QString &) {},
            [this](const DesktopTunnelStatus &s) { statuses.append(s); }, std::move(options));
    }

    void TearDown() override
    {
        // The helper's output has to be read before bus is reset, as it is reached through that
        // object.
        if (HasFailure() && bus)
            std::cerr << "--- helper output ---\n" << bus->helperOutput().toStdString() << "---\n";
        tunnel.reset();
        bus.reset(); // the helper and its core go before the namespaces
        EngineNetnsTest::TearDown();
    }

    // Returns null on success, otherwise the exception the connect ended with.
    std::exception_ptr connect(const QString &shareLink)
    {
        return runTask(tunnel->connect(DesktopConnectOptions { .link = links::ShareLink::parse(shareLink.toStdString()) }));
    }

    std::unique_ptr<HelperTestBus> bus;
    // A placeholder, as QDBusConnection has no default constructor; SetUp puts the real connection
    // here.
    QDBusConnection client { QString() };
    std::unique_ptr<LinuxTunnel> tunnel;
    QList<DesktopTunnelStatus> statuses;
};

// One tunnel and one helper serve all four protocols in turn, so each round also shows that the
// disconnect before it left both fit to connect again. The log keeps growing, but the user's
// address on each line stops an earlier protocol's traffic from counting for this one.
TEST_F(EngineThroughHelperTest, CarriesTheMachineOverEachProtocolAndLeavesNothingOnDisconnect)
{
    for (const char *tag : { "vmess-ws-tls", "vless-tls", "trojan-tls", "ss-tcp" }) {
        SCOPED_TRACE(tag);
        statuses.clear();
        const std::exception_ptr failure = connect(link(tag));
        ASSERT_FALSE(failure) << describe(failure);
        EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::connected() });
        EXPECT_TRUE(lab_->clientHasTable());
        expectThroughProxy(tag);
        ASSERT_FALSE(runTask(tunnel->disconnect()));
        EXPECT_EQ(statuses.last(), DesktopTunnelStatus::disconnected());
        expectDirect();
    }
}

// The core is killed first because that leaves the helper running for the second case. Killing the
// helper has to come last, as nothing here starts another.
TEST_F(EngineThroughHelperTest, KillsLeaveTheMachineDirectAndTheEngineReportsTheLoss)
{
    const struct
    {
        const char *name;
        bool killHelper; // else the core
        TunnelPart part;
        // 137 for a core killed by SIGKILL. When the helper itself vanishes there is nobody left
        // to report an exit code, and -1 is expected.
        int exitCode;
    } cases[] = { { "core killed", false, TunnelPart::proxyCore, 128 + SIGKILL },
        { "helper killed", true, TunnelPart::privilegedHelper, -1 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        ASSERT_FALSE(connect(link("vmess-tcp")));
        ASSERT_EQ(lab_->clientCurl(QStringLiteral("http://secret.corvane.test/")).output, QStringLiteral("web-") + lab_->token());
        const qint64 helper = bus->helper().processId();
        // On this side the core is the helper's child, not the engine's. The count is asserted so
        // that first() is valid and the right process is killed.
        const QList<qint64> cores = childProcessesOf(helper);
        ASSERT_EQ(cores.size(), 1);
        ::kill(static_cast<pid_t>(c.killHelper ? helper : cores.first()), SIGKILL);
        // The first status was connected; the loss comes later through the event loop as the
        // second.
        ASSERT_TRUE(spinUntil([&] { return statuses.size() == 2; }));
        ASSERT_TRUE(statuses.last().loss);
        EXPECT_EQ(statuses.last().loss->part, c.part);
        EXPECT_EQ(statuses.last().loss->exitCode, c.exitCode);
        EXPECT_FALSE(tunnel->hasCoreProcess());
        expectDirect();
        if (c.killHelper) {
            // Collects the killed process, so that TearDown does not meet one that is still
            // ending.
            bus->helper().waitForFinished(5000);
        }
    }
}

// The driver is started through env with DBUS_SYSTEM_BUS_ADDRESS set, which makes the private bus
// its system bus. The fixture's own tunnel stays unconnected, so the one session belongs to the
// process that is killed.
TEST_F(EngineThroughHelperTest, ProgramKilledWhileConnectedEndsItsSession)
{
    // The program is a process of its own on the bus; the helper sees it leave.
    driver = lab_->spawn(lab_->client(),
        { findProgram(QStringLiteral("env")), QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + bus->address(),
            QStringLiteral(CORVANE_ENGINE_DRIVER), QStringLiteral("--side"), QStringLiteral("helper"),
            QStringLiteral("--resolv-conf"), resolvConf });
    ASSERT_TRUE(driver->waitForLine(QStringLiteral("ready"), 10000));
    const QString done = driverConnect(link("vless-ws"));
    ASSERT_TRUE(done.startsWith(QLatin1String("done connect"))) << done.toStdString();
    expectThroughProxy("vless-ws");
    driver->killHard();
    ASSERT_TRUE(driver->waitForExit(5000));
    // Polled, because the helper can act only after the bus has told it that the program is gone.
    EXPECT_TRUE(spinUntil([&] { return !lab_->clientHasTable(); }, 10000));
    // The helper itself lives on; only the core it started has to end.
    EXPECT_TRUE(spinUntil([&] { return childProcessesOf(bus->helper().processId()).isEmpty(); }, 10000));
    expectDirect();
}

TEST_F(EngineThroughHelperTest, RefusalsChangeNothingAndTheServerSeesNothing)
{
    const QString reality = QStringLiteral("vless://%1@198.51.100.1:10012?security=reality&sni=www.example.com"
                                           "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&type=tcp")
                                .arg(lab_->uuid());
    const struct
    {
        const char *name;
        QString link;
        const char *polkit;
        // Gets the exception the connect ended with and says whether it is the right type with the
        // right reason, as the two cases fail with unrelated types.
        std::function<bool(std::exception_ptr)> expected;
    } cases[] = {
        { "reality with only v2ray", reality, "allow",
            [](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const links::CoreUnsupportedError &error) {
                    return error.feature() == links::corefeature::reality;
                } catch (...) {
                }
                return false;
            } },
        { "polkit denies", link("vmess-tcp"), "deny",
            [](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const LinuxTunnelError &error) {
                    return error.failure() == LinuxTunnelFailure::notAuthorized;
                } catch (...) {
                }
                return false;
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // Set in each round, so that no case depends on the rule the one before it left.
        bus->setPolkit(QStringLiteral("com.corvane.vps.connect"), QString::fromLatin1(c.polkit));
        const qsizetype logged = lab_->accessLog().size();
        const std::exception_ptr failure = connect(c.link);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(c.expected(failure)) << describe(failure);
        EXPECT_TRUE(statuses.isEmpty());
        // The helper has no child, so no core was started, not even briefly left behind.
        EXPECT_TRUE(childProcessesOf(bus->helper().processId()).isEmpty());
        expectDirect();
        // That something does not happen cannot be waited for, so half a second is given for a
        // late log line to appear before the check.
        spinFor(500);
        // Stricter than expectDirect, which looks for a single address: here nothing at all may
        // have been added to the log.
        EXPECT_EQ(lab_->accessLog().mid(logged), QString()) << "the server heard of it";
    }
}

} // namespace
} // namespace corvane::test
