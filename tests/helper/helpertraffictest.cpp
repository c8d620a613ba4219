// The helper program with its real backend, for real: it runs in the client namespace of a
// NetnsLab on the test's private system bus, routes the namespace through nftables TPROXY into a
// v2ray core made from a real share link, and the server core's access log shows the traffic.
// Then what is left after a disconnect, a refused call, a failed start and SIGKILL of the helper
// or of the core.

#include "helpertestbus.h"
#include "netns/linkoutbound.h"
#include "netns/netnslab.h"
#include "netns/netnslabtest.h"

#include <QDBusArgument>
#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace corvane::test {

namespace {

// Goes both into the core's inbound configuration and into the Connect call; the two must agree,
// or the traffic would be sent to a port where no core listens.
constexpr int tproxyPort = 12345;
// Handed to the proxy outbound and written for the direct one, in decimal: 0x1c1 is 256 + 192 + 1,
// so the configuration says 449.
constexpr unsigned coreMark = 0x1c1;

// Collects the helper's CoreExited signals in order of arrival. Entries appear only while the test
// runs its event loop, for example in spinUntil(). Q_OBJECT in a source file is why the .moc file
// is included at the end.
class CoreExitRecorder : public QObject
{
    Q_OBJECT
public:
    // The slot is named by text, so its parameters are matched at run time: they must fit the
    // signal's int and string. False means that the subscription failed.
    bool listen(QDBusConnection &client)
    {
        return client.connect(QStringLiteral("com.corvane.vps.Helper"), QStringLiteral("/com/corvane/vps/Helper"),
                              QStringLiteral("com.corvane.vps.Helper1"), QStringLiteral("CoreExited"), this,
                              SLOT(onCoreExited(int, QString)));
    }

    QList<QPair<int, QString>> exits;

public slots:
    void onCoreExited(int code, const QString &lines) { exits.append({code, lines}); }
};

// Each test gets its own lab, bus, helper and client connection. The session tests follow one
// pattern: connect, look at the namespace, end the session in some way, and check with
// ourRouting() and expectDirect() that nothing of it remains.
class HelperTrafficTest : public NetnsLabTest
{
protected:
    QString missingProgram() const override
    {
        if (HelperTestBus::findProgram(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        return {};
    }

    void SetUp() override
    {
        NetnsLabTest::SetUp();
        // A skip or a fatal failure in the base SetUp() only returns from that function, so it has
        // to be asked for here before the lab is used.
        if (IsSkipped() || HasFatalFailure())
            return;

        // Made by the helper itself, under its unit's umask.
        const QString runtime = lab_->dir() + QStringLiteral("/run");
        bus_ = std::make_unique<HelperTestBus>();
        bus_->useRealBackend({QStringLiteral("CORVANE_HELPER_TEST_CORE_USER=nobody"),
                              QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR=") + runtime,
                              QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV=SSL_CERT_FILE=") + lab_->caFile()},
                             lab_->client());
        const QString why = bus_->start(HelperTestBus::Options{.startHelper = false});
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        for (const char *action : {"com.corvane.vps.connect", "com.corvane.vps.disconnect", "com.corvane.vps.configure"})
            bus_->setPolkit(QString::fromLatin1(action), QStringLiteral("allow"));
        ASSERT_TRUE(bus_->startHelper()) << bus_->helperOutput().toStdString();
        // The session belongs to this connection and not to the admin one, so a test can end it by
        // closing this connection alone.
        client_ = bus_->newClient();
        ASSERT_TRUE(client_.isConnected());
    }

    void TearDown() override
    {
        // TearDown() runs after a skipped or failed SetUp() as well, and bus_ is then possibly
        // still null. The output must be read before the reset, which deletes the folder it lies
        // in.
        if (HasFailure() && bus_)
            std::cerr << "--- helper output ---\n" << bus_->helperOutput().toStdString() << "---\n";
        bus_.reset(); // the helper and its core go before the namespaces
        NetnsLabTest::TearDown();
    }

    QString clientConfig(const QString &tag, QString *error, bool ipv6 = false) const
    {
        const ProxyInbound *inbound = NetnsLab::proxyInbound(tag);
        if (!inbound) {
            *error = QStringLiteral("no inbound ") + tag;
            return {};
        }
        // This text is filled in together with the mark and the inbounds in one arg() call, so a
        // percent sequence inside it, such as "%2F", is not taken for a marker.
        const QString proxy = linkOutbound(lab_->shareLink(*inbound), QStringLiteral("proxy"), coreMark, error);
        if (proxy.isEmpty())
            return {};
        // As the program writes it: a dokodemo-door TPROXY inbound, DNS through the proxy.
        return QStringLiteral(R"({
  "log": {"loglevel": "warning"},
  "dns": {"servers": ["192.0.2.53"], "tag": "dns-internal"},
  "inbounds": [%3],
  "outbounds": [
    %1,
    {"tag": "direct", "protocol": "freedom", "streamSettings": {"sockopt": {"mark": %2}}},
    {"tag": "dns-out", "protocol": "dns", "proxySettings": {"tag": "proxy"}}
  ],
  "routing": {"rules": [
    {"type": "field", "inboundTag": ["dns-internal"], "outboundTag": "proxy"},
    {"type": "field", "inboundTag": ["tproxy-in", "tproxy-in6"], "port": "53", "outboundTag": "dns-out"}
  ]}
})")
            .arg(proxy, QString::number(coreMark), tproxyInbounds(tproxyPort, ipv6));
    }

    // Returns the answer without judging it, so that the refusal tests can look at the error. The
    // limit is 30 seconds, more than the 20 of callHelper(), since the reply has to wait for a
    // core to start.
    QDBusMessage connectTo(const QString &config, bool ipv6 = false)
    {
        return client_.call(bus_->connectArgs({NetnsLab::proxyAddress()}, tproxyPort, ipv6, findProgram(QStringLiteral("v2ray")),
                                              config),
                            QDBus::Block, 30000);
    }

    // Connects through the inbound `tag`; fails the test when the helper refuses.
    bool connectThrough(const QString &tag, bool ipv6 = false)
    {
        QString error;
        const QString config = clientConfig(tag, &error, ipv6);
        if (config.isEmpty()) {
            // ASSERT macros need a function that returns void. This records the failure and
            // returns false, and the callers wrap the call in ASSERT_TRUE to stop there.
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        const QDBusMessage reply = connectTo(config, ipv6);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << "Connect: " << reply.errorName().toStdString() << ": " << reply.errorMessage().toStdString();
            return false;
        }
        return true;
    }

    QString status()
    {
        const QDBusMessage reply = bus_->callHelper(client_, QStringLiteral("Status"));
        // A reply without arguments gives an empty string here, which matches none of the states
        // the tests expect.
        return reply.arguments().value(0).toString();
    }

    // Our policy rules and the routes of our table (IPv4 and IPv6) in the client namespace, as
    // `ip` lists them.
    QString ourRouting()
    {
        // Stays empty when neither family has a rule or a route left, which is how the tests check
        // for a complete cleanup.
        QString found;
        const QString ip = findProgram(QStringLiteral("ip"));
        for (const QString &family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
            const RunResult rules = lab_->exec(lab_->client(), {ip, family, QStringLiteral("rule"), QStringLiteral("show")});
            for (const QString &line : rules.output.split(QLatin1Char('\n'))) {
                // The rule list also holds the system's own entries for the local, main and
                // default tables; only lines that point to table 451 count.
                if (line.contains(QLatin1String("lookup 451")))
                    found += line + QLatin1Char('\n');
            }
            const RunResult routes = lab_->exec(lab_->client(), {ip, family, QStringLiteral("route"), QStringLiteral("show"),
                                                                  QStringLiteral("table"), QStringLiteral("451")});
            // For a table that has no routes ip may print an error that it does not exist. That
            // text is no route and must not count as a leftover.
            if (!routes.output.trimmed().isEmpty() && !routes.output.contains(QLatin1String("does not exist")))
                found += routes.output;
        }
        return found;
    }

    // Traffic goes around any proxy: the server's direct web server answers, the proxy never
    // hears of it, and the namespace behind the proxy is out of reach.
    void expectDirect()
    {
        // Remembers how long the log is, so that only what is added during the direct request is
        // searched and entries from an earlier session do not matter.
        const qsizetype logged = lab_->accessLog().size();
        const RunResult direct = lab_->clientCurl(QStringLiteral("http://198.51.100.20:8080/"));
        // The prefix tells which server answered: "direct-" is the one reached without the proxy,
        // "web-" the one behind it.
        EXPECT_EQ(direct.output, QStringLiteral("direct-") + lab_->token());
        EXPECT_FALSE(lab_->accessLog().mid(logged).contains(QLatin1String("198.51.100.20:8080"))) << lab_->accessLog().toStdString();
        // Its packets are dropped unanswered; a short wait shows that as well as a long one.
        EXPECT_FALSE(lab_->clientCurl(QStringLiteral("http://192.0.2.10/"), 1).ok());
    }

    std::unique_ptr<HelperTestBus> bus_;
    // QDBusConnection has no default constructor; the empty name gives an unconnected object until
    // SetUp() assigns a real one.
    QDBusConnection client_{QString()};
};

class HelperTrafficProtocolTest : public HelperTrafficTest, public ::testing::WithParamInterface<ProxyInbound>
{
};

// Runs once for each inbound of the lab: first the page, a UDP round trip and the name lookup must
// all have gone through that inbound, then Disconnect must undo everything.
TEST_P(HelperTrafficProtocolTest, CarriesTheMachineAndLeavesNothingOnDisconnect)
{
    const ProxyInbound inbound = GetParam();
    ASSERT_TRUE(connectThrough(QString::fromLatin1(inbound.tag)));
    EXPECT_EQ(status(), QStringLiteral("connected"));
    EXPECT_TRUE(lab_->clientHasTable());

    // The name only the web namespace's dnsmasq knows, asked and fetched through the proxy.
    const RunResult page = lab_->clientCurl(QStringLiteral("http://secret.corvane.test/"));
    EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token());
    const RunResult udp = lab_->clientUdpRoundTrip();
    EXPECT_TRUE(udp.ok()) << udp.output.toStdString();
    const QString email = QString::fromLatin1(inbound.tag) + QStringLiteral("@corvane.test");
    // The log can lag behind the answer that curl already has, so the entry is awaited before the
    // text is split and searched.
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:192.0.2.10:80")));
    const QStringList lines = lab_->accessLog().split(QLatin1Char('\n'));
    // In turn the web page, the UDP round trip and the DNS query. Destination and user must stand
    // on the same line; found on separate lines they would prove nothing.
    for (const char *destination : {"tcp:192.0.2.10:80", "udp:192.0.2.10:7007", "udp:192.0.2.53:53"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString &line) {
                                    return line.contains(QLatin1String(destination)) && line.contains(email);
                                }))
            << destination << " not in the access log:\n"
            << lab_->accessLog().toStdString();
    }

    // The checks after this reply do not wait, so they hold the helper to having removed the
    // table, the rules and the core before it answers.
    const QDBusMessage reply = bus_->callHelper(client_, QStringLiteral("Disconnect"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(status(), QStringLiteral("disconnected"));
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_EQ(ourRouting(), QString());
    EXPECT_EQ(childProcessesOf(bus_->helper().processId()), QList<qint64>());
    expectDirect();
}

// gtest accepts only letters, digits and underscores in these names, so a tag like "vmess-tcp"
// cannot serve unchanged.
INSTANTIATE_TEST_SUITE_P(EveryInbound, HelperTrafficProtocolTest, ::testing::ValuesIn(NetnsLab::proxyInbounds()),
                         [](const ::testing::TestParamInfo<ProxyInbound> &info) { return inboundTestName(info.param); });

// SIGKILL leaves the helper no chance to clean up, so the test follows the three ways in which its
// traces disappear: the table with its owner, the core with its parent, and the policy rule at the
// next start.
TEST_F(HelperTrafficTest, KilledHelperTakesTheTableAlongAndItsNextStartTheRule)
{
    ASSERT_TRUE(connectThrough(QStringLiteral("vmess-tcp")));
    ASSERT_EQ(lab_->clientCurl(QStringLiteral("http://secret.corvane.test/")).output, QStringLiteral("web-") + lab_->token());
    // Taken while the helper lives: once it is dead, its children have another parent and could
    // not be found through its pid.
    const QList<qint64> cores = childProcessesOf(bus_->helper().processId());
    ASSERT_EQ(cores.size(), 1);
    ASSERT_NE(ourRouting(), QString());

    ::kill(static_cast<pid_t>(bus_->helper().processId()), SIGKILL);
    ASSERT_TRUE(bus_->helper().waitForFinished(5000));
    // The kernel deletes the owner table with its holder; the core dies with its parent.
    EXPECT_FALSE(lab_->clientHasTable());
    // The core's end follows the helper's with some delay, and the pid only disappears once the
    // new parent has reaped it, so this is polled.
    EXPECT_TRUE(spinUntil([&] { return ::kill(static_cast<pid_t>(cores.first()), 0) != 0; }, 5000));
    // Direct traffic has to work although the rule is still there: with the table gone, the
    // leftover must not divert anything.
    expectDirect();
    EXPECT_NE(ourRouting(), QString()) << "the rule stays until the helper runs again";

    // Returns true only after the helper has answered a Status call, so its cleanup is over when
    // the next line looks at the routing.
    ASSERT_TRUE(bus_->startHelper()) << bus_->helperOutput().toStdString();
    EXPECT_EQ(ourRouting(), QString());
    EXPECT_EQ(status(), QStringLiteral("disconnected"));
    expectDirect();
}

// The counterpart of the killed helper: after SIGTERM the helper cleans up itself, and nothing may
// be left for the kernel or a next start.
TEST_F(HelperTrafficTest, StoppedHelperRemovesEverythingBeforeItEnds)
{
    ASSERT_TRUE(connectThrough(QStringLiteral("ss-tcp")));
    const QList<qint64> cores = childProcessesOf(bus_->helper().processId());
    ASSERT_EQ(cores.size(), 1);

    bus_->helper().terminate(); // what systemd does on stop
    ASSERT_TRUE(bus_->helper().waitForFinished(10000));
    EXPECT_EQ(bus_->helper().exitCode(), 0);
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_EQ(ourRouting(), QString());
    // Checked once, without polling: the core must be gone and reaped by the time the helper has
    // ended.
    EXPECT_NE(::kill(static_cast<pid_t>(cores.first()), 0), 0);
    expectDirect();
}

TEST_F(HelperTrafficTest, KilledCoreIsReportedAndRoutingRemoved)
{
    CoreExitRecorder recorder;
    // Subscribed before the session begins, so an exit cannot slip by unrecorded.
    ASSERT_TRUE(recorder.listen(client_));
    ASSERT_TRUE(connectThrough(QStringLiteral("vless-ws-tls")));
    const QList<qint64> cores = childProcessesOf(bus_->helper().processId());
    ASSERT_EQ(cores.size(), 1);

    ::kill(static_cast<pid_t>(cores.first()), SIGKILL);
    // The slot runs from the event loop, so the loop has to turn until the signal has been
    // delivered.
    ASSERT_TRUE(spinUntil([&] { return !recorder.exits.isEmpty(); }));
    // A death by signal is reported the way a shell does it: 128 + 9 gives 137.
    EXPECT_EQ(recorder.exits.first().first, 128 + SIGKILL);
    // Nothing is awaited after the signal, so the helper has to take the table and the routing
    // away before it reports the exit.
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_EQ(ourRouting(), QString());
    // A core that ended by itself leaves the state "failed", which sets it apart from the
    // "disconnected" of a requested end.
    EXPECT_EQ(status(), QStringLiteral("failed"));
    expectDirect();
}

TEST_F(HelperTrafficTest, CallerLeavingTheBusEndsItsSession)
{
    ASSERT_TRUE(connectThrough(QStringLiteral("vmess-tls")));
    ASSERT_TRUE(lab_->clientHasTable());
    // What the bus sees when the program dies; the connection closes with its last reference.
    const QString name = client_.name();
    client_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
    // No reply marks the end of this cleanup, as one does after Disconnect, so the result is
    // polled.
    EXPECT_TRUE(spinUntil([&] { return !lab_->clientHasTable(); }, 10000));
    EXPECT_EQ(ourRouting(), QString());
    EXPECT_TRUE(spinUntil([&] { return childProcessesOf(bus_->helper().processId()).isEmpty(); }, 5000));
    expectDirect();
}

TEST_F(HelperTrafficTest, SecondConnectReplacesTheFirst)
{
    ASSERT_TRUE(connectThrough(QStringLiteral("vmess-tcp")));
    const QList<qint64> first = childProcessesOf(bus_->helper().processId());
    // The new core takes the same inbound port, so the old one must be gone first.
    ASSERT_TRUE(connectThrough(QStringLiteral("trojan-ws-tls")));
    const QList<qint64> second = childProcessesOf(bus_->helper().processId());
    // Exactly one child means that the old core is gone and not merely joined by the new one.
    ASSERT_EQ(second.size(), 1);
    EXPECT_FALSE(first.contains(second.first()));

    EXPECT_EQ(lab_->clientCurl(QStringLiteral("http://secret.corvane.test/")).output, QStringLiteral("web-") + lab_->token());
    // Waiting for the new session's entry first makes the check below meaningful: by then the
    // request has been logged under some user.
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("email: trojan-ws-tls@corvane.test")));
    // No traffic was sent during the first session, so an entry with its user could only come from
    // the old core still carrying requests.
    EXPECT_FALSE(lab_->accessLog().contains(QLatin1String("vmess-tcp@"))) << lab_->accessLog().toStdString();
}

TEST_F(HelperTrafficTest, Ipv6IsCarriedWhenOn)
{
    ASSERT_TRUE(connectThrough(QStringLiteral("vless-tls"), true));
    // A literal address needs no name lookup, so the request depends on IPv6 routing alone. The
    // flag has to be on both in the core's inbounds and in the Connect call; connectThrough()
    // passes it to both.
    const RunResult page = lab_->clientCurl(QStringLiteral("http://[2001:db8:2::10]/"));
    EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token());
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:[2001:db8:2::10]:80"))) << lab_->accessLog().toStdString();

    ASSERT_EQ(bus_->callHelper(client_, QStringLiteral("Disconnect")).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_EQ(ourRouting(), QString());
}

// What the helper must leave as it found it: a call polkit refused, and a start that failed
// after the routing was already in place.
struct RefusedCase
{
    const char *name;
    const char *polkitVerdict;
    const char *config; // empty: a working one
    const char *errorName;
};

// gtest finds this by argument type and uses it in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

class HelperRefusalTest : public HelperTrafficTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(HelperRefusalTest, ChangesNothing)
{
    const RefusedCase c = GetParam();
    // Replaces the "allow" that SetUp() stored for the same action; the rules for the other two
    // actions stay.
    bus_->setPolkit(QStringLiteral("com.corvane.vps.connect"), QString::fromLatin1(c.polkitVerdict));
    QString error;
    // An empty text in the case asks for a configuration that would work, so that the verdict
    // alone is what stops the call.
    const QString config = *c.config ? QString::fromLatin1(c.config) : clientConfig(QStringLiteral("vmess-tcp"), &error);
    ASSERT_FALSE(config.isEmpty()) << error.toStdString();

    const QDBusMessage reply = connectTo(config);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    // The exact name matters: a call that merely ran into its time limit would also come back as
    // an error message, but with a name from the bus library.
    EXPECT_EQ(reply.errorName(), QString::fromLatin1(c.errorName)) << reply.errorMessage().toStdString();
    // Only "connected" is ruled out, because a refused call and a failed start need not leave the
    // same state.
    EXPECT_NE(status(), QStringLiteral("connected"));
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_EQ(ourRouting(), QString());
    EXPECT_EQ(childProcessesOf(bus_->helper().processId()), QList<qint64>());
    expectDirect();
}

// The cases fail at different points: the first at the authorization, the second at a protocol the
// core does not know, and the third with a valid configuration that has no inbound, so that
// nothing ever listens on port 12345 and the helper has to give up by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperRefusalTest,
    ::testing::Values(RefusedCase{"polkit_denies", "deny", "", "com.corvane.vps.Helper1.Error.NotAuthorized"},
                      RefusedCase{"core_rejects_its_configuration", "allow",
                                  R"({"inbounds": [{"port": 12345, "protocol": "no-such-protocol"}]})",
                                  "com.corvane.vps.Helper1.Error.Failed"},
                      RefusedCase{"core_never_listens", "allow",
                                  R"({"inbounds": [], "outbounds": [{"protocol": "freedom"}]})",
                                  "com.corvane.vps.Helper1.Error.Failed"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

} // namespace

} // namespace corvane::test

#include "helpertraffictest.moc"
