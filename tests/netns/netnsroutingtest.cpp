// Whole-machine routing for real: LinuxRouting and CoreProcess (inside corvane_routing_probe)
// in a client namespace, a v2ray server in a server namespace, and a web server, UDP echo and
// dnsmasq in a third namespace that the client can reach only through the proxy.
#include "netns/netnslab.h"
#include "netns/netnslabtest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <iostream>

using namespace corvane::test;

namespace {

// One value for the two ends of the capture: clientConfig() puts it in the core's inbounds and
// startRouting() hands it to the probe as --port. If they differed, captured packets would be sent
// to a port where nothing listens.
constexpr int tproxyPort = 12345;
// Written in decimal both in the JSON and on the probe's command line: 0x1c1 becomes 449. It must
// stay different from 0x1c0, the mark the policy rule looks up, or the core's own packets would
// match that rule.
constexpr int coreMark = 0x1c1;

// One case of the parameterized test: which outbound the client uses and whether the core marks
// its sockets.
struct Protocol
{
    // Picks the branch in clientConfig(), and with "@corvane.test" appended is also the user the
    // test expects in the server's access log, so a new name must suit both.
    const char *name;
    // When false, the sockopt part is left out of the configuration, and the probe still gets
    // --core-mark as usual.
    bool markOutbounds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Protocol. Without it a failing case would be reported as raw bytes, a pointer among them.
void PrintTo(const Protocol &protocol, std::ostream *out)
{
    *out << protocol.name << (protocol.markOutbounds ? "" : " without marks");
}

// Shared state and helpers for the routing tests. startRouting() fills probe_ and corePid_, so
// removeRouting(), and whatever a test does with either of them, must come after it. The helpers
// that send traffic work with or without routing, which lets a test compare before, during and
// after.
class NetnsRoutingTest : public NetnsLabTest
{
protected:
    void SetUp() override
    {
        NetnsLabTest::SetUp();
        // GTEST_SKIP and ASSERT return only from the function they stand in, here the base SetUp.
        // Without this check the body would go on, possibly with lab_ still null.
        if (IsSkipped() || HasFatalFailure())
            return;
        // These ids go to the probe as the core's user and group, so they must be known before the
        // first startRouting().
        ASSERT_TRUE(nobodyIds(&uid_, &gid_));
    }

    void TearDown() override
    {
        // The probe's output has to be fetched before the base TearDown stops everything in the
        // lab. probe_ is null when the test failed before starting one, and the wait is bounded so
        // that a dead probe cannot hang the run.
        if (HasFailure() && probe_) {
            probe_->send(QStringLiteral("lines"));
            probe_->waitForLine(QStringLiteral("lines-end"), 2000);
            std::cerr << "probe output:\n" << probe_->output().toStdString() << std::endl;
        }
        NetnsLabTest::TearDown();
    }

    // Builds the JSON from the inside out: the optional sockopt and TLS parts go into the proxy
    // outbound, and that goes into the whole document. The optional parts begin with a comma, so
    // an empty one leaves valid JSON: with marks the stream settings read "network": "tcp",
    // "sockopt": {"mark": 449}, without them just "network": "tcp".
    QString clientConfig(const QString &protocol, bool markOutbounds, bool ipv6) const
    {
        const QString sockopt = markOutbounds ? QStringLiteral(R"(, "sockopt": {"mark": %1})").arg(coreMark) : QString();
        const QString tls = QStringLiteral(R"(, "security": "tls", "tlsSettings": {"serverName": "proxy.corvane.test"})");
        QString proxy;
        if (protocol == QLatin1String("trojan-tls")) {
            // The three strings go in with one arg() call, which replaces all markers in a single
            // pass. Chained calls would search the inserted password for markers again.
            proxy = QStringLiteral(R"({"tag": "proxy", "protocol": "trojan",
                "settings": {"servers": [{"address": "198.51.100.1", "port": 10003, "password": "%1"}]},
                "streamSettings": {"network": "tcp"%2%3}})")
                        .arg(lab_->trojanPassword(), tls, sockopt);
        } else {
            // Every name other than "trojan-tls" lands here, and every one but "vmess-tls" gets
            // plain VMess on port 10001, so a mistyped name does not fail by itself.
            const bool withTls = protocol == QLatin1String("vmess-tls");
            // The order of the arg() calls matters: the first puts the port in the lowest marker,
            // %1, and the second fills %2 to %4 with the id, the TLS part and the sockopt part.
            proxy = QStringLiteral(R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "198.51.100.1", "port": %1,
                                        "users": [{"id": "%2", "alterId": 0, "security": "aes-128-gcm"}]}]},
                "streamSettings": {"network": "tcp"%3%4}})")
                        .arg(withTls ? 10002 : 10001)
                        .arg(lab_->uuid(), withTls ? tls : QString(), sockopt);
        }
        return QStringLiteral(R"({
  "log": {"loglevel": "%4"%5},
  "dns": {"servers": ["192.0.2.53"], "tag": "dns-internal"},
  "inbounds": [%1],
  "outbounds": [
    %2,
    {"tag": "direct", "protocol": "freedom", "streamSettings": {"network": "tcp"%3}},
    {"tag": "dns-out", "protocol": "dns", "proxySettings": {"tag": "proxy"}}
  ],
  "routing": {"rules": [
    {"type": "field", "inboundTag": ["dns-internal"], "outboundTag": "proxy"},
    {"type": "field", "inboundTag": ["tproxy-in", "tproxy-in6"], "port": "53", "outboundTag": "dns-out"},
    {"type": "field", "ip": ["198.51.100.30"], "outboundTag": "direct"}
  ]}
})")
            .arg(tproxyInbounds(tproxyPort, ipv6), proxy, sockopt, qEnvironmentVariable("CORVANE_TEST_CORE_LOGLEVEL", QStringLiteral("warning")),
                 qEnvironmentVariableIsSet("CORVANE_TEST_CORE_LOG")
                     ? QStringLiteral(R"(, "error": "%1")").arg(qEnvironmentVariable("CORVANE_TEST_CORE_LOG"))
                     : QString());
    }

    // Starts the probe in the client namespace: routing first, then the core. Fails the test
    // (and returns false) when either does not come up.
    bool startRouting(const QString &config, const QStringList &extra = {})
    {
        // The counter gives each start within a test its own file: client-1.json, then
        // client-2.json.
        const QString file = lab_->dir() + QStringLiteral("/client-%1.json").arg(++configs_);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(config.toUtf8()) < 0) {
            ADD_FAILURE() << "cannot write " << file.toStdString();
            return false;
        }
        // QFile buffers what is written. Closing it here puts the whole configuration on disk
        // before the probe is started with its path.
        out.close();
        QStringList args = {QStringLiteral(CORVANE_ROUTING_PROBE),
                            QStringLiteral("route"),
                            QStringLiteral("--port"),
                            QString::number(tproxyPort),
                            QStringLiteral("--core-uid"),
                            QString::number(uid_),
                            QStringLiteral("--core-gid"),
                            QString::number(gid_),
                            QStringLiteral("--core-mark"),
                            QString::number(coreMark),
                            QStringLiteral("--server"),
                            QStringLiteral("198.51.100.1"),
                            QStringLiteral("--core"),
                            findProgram(QStringLiteral("v2ray")),
                            QStringLiteral("--config"),
                            file,
                            QStringLiteral("--runtime-dir"),
                            lab_->dir() + QStringLiteral("/run"),
                            QStringLiteral("--env"),
                            QStringLiteral("SSL_CERT_FILE=") + lab_->caFile(),
                            QStringLiteral("--wait-for"),
                            // With its log in a file the core prints only that it read its configuration.
                            qEnvironmentVariableIsSet("CORVANE_TEST_CORE_LOG") ? QStringLiteral("stdin:") : QStringLiteral(" started")};
        // probe_ is set before any waiting, so that TearDown can still print the output of a start
        // that failed. The extra arguments, such as --ipv6, come last.
        probe_ = lab_->spawn(lab_->client(), args + extra);
        QString applied;
        // Each stage has its own limit of 15 seconds and its own message, so a failure tells
        // whether the routing or the core was at fault. The line carries the duration after the
        // first space: "applied 42" prints as 42 ms.
        if (!probe_->waitForLine(QStringLiteral("applied "), 15000, &applied)) {
            ADD_FAILURE() << "routing was not applied:\n" << probe_->output().toStdString();
            return false;
        }
        std::cout << "[timing] apply " << applied.section(QLatin1Char(' '), 1).toStdString() << " ms" << std::endl;
        QString pid;
        if (!probe_->waitForLine(QStringLiteral("core-pid "), 15000, &pid) || !probe_->waitForLine(QStringLiteral("core-ready"), 15000)) {
            ADD_FAILURE() << "the core did not start:\n" << probe_->output().toStdString();
            return false;
        }
        // Takes just the second word: "core-pid 4321" gives 4321.
        corePid_ = pid.section(QLatin1Char(' '), 1, 1).toLongLong();
        return true;
    }

    // Asks the running probe to undo its routing and waits for its answer, so the checks after it
    // see the finished state. The assertion leaves only this method: a caller carries on after a
    // failure here.
    void removeRouting()
    {
        probe_->send(QStringLiteral("remove"));
        QString removed;
        ASSERT_TRUE(probe_->waitForLine(QStringLiteral("removed "), 15000, &removed)) << probe_->output().toStdString();
        std::cout << "[timing] remove " << removed.section(QLatin1Char(' '), 1).toStdString() << " ms" << std::endl;
    }

    // --noproxy with * makes curl ignore proxy variables in the environment, so only the machine's
    // routing decides the path. Options follow the defaults because curl takes the last
    // --max-time: passing 3 overrides the 8. An HTTP error page still counts as success for curl's
    // exit code, which is why tests compare the body where they expect an answer.
    RunResult curl(const QString &url, const QStringList &options = {})
    {
        return lab_->exec(lab_->client(), QStringList{findProgram(QStringLiteral("curl")), QStringLiteral("-sS"),
                                                      QStringLiteral("--noproxy"), QStringLiteral("*"),
                                                      QStringLiteral("--max-time"), QStringLiteral("8")}
                                              + options + QStringList{url});
    }

    // Sends the lab's token to the UDP echo in the web namespace, which the client cannot reach
    // without the proxy.
    RunResult udpRoundTrip(int rounds = 3)
    {
        return lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-ask"),
                                           QStringLiteral("192.0.2.10"), QStringLiteral("7007"), lab_->token(),
                                           QString::number(rounds)});
    }

    // A datagram to port 53 of a LAN address over IPv6 (an echo stands in for a resolver there).
    RunResult lanDnsRoundTrip()
    {
        return lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-ask"),
                                           QStringLiteral("fd00:51::20"), QStringLiteral("53"), lab_->token(),
                                           QStringLiteral("1"), QStringLiteral("1500")});
    }

    // The policy rules and our table's routes in the client namespace, as `ip` lists them; both
    // families unless one ("-4", "-6") is named.
    QString policyRouting(const QString &onlyFamily = {})
    {
        // The text is put together in the same order each time, IPv4 before IPv6 and rules before
        // routes, so two results can be compared as plain strings to show that nothing changed.
        const QString ip = findProgram(QStringLiteral("ip"));
        QString text;
        for (const QString &family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
            if (!onlyFamily.isEmpty() && family != onlyFamily)
                continue;
            text += run(ip, {QStringLiteral("-n"), lab_->client(), family, QStringLiteral("rule"), QStringLiteral("show")}).output;
            text += run(ip, {QStringLiteral("-n"), lab_->client(), family, QStringLiteral("route"), QStringLiteral("show"),
                             QStringLiteral("table"), QStringLiteral("451")})
                        .output;
        }
        return text;
    }

    int accessCount(const QString &needle) const { return int(lab_->accessLog().count(needle)); }

    // The netfilter netlink sockets (protocol 12) among the descriptors of process `pid`.
    QSet<QString> netfilterSockets(qint64 pid) const
    {
        // The netlink table lists the sockets of the whole network namespace, not only those of
        // this process. So the inodes of the right protocol are collected first and then matched
        // against the process's own descriptors.
        QSet<QString> netfilterInodes;
        QFile table(QStringLiteral("/proc/%1/net/netlink").arg(pid));
        if (table.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : table.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                // simplified() squeezes the column padding to single spaces, so the protocol is
                // field 1 and the inode field 9. The heading line has a word in field 1 and drops
                // out by itself.
                if (fields.size() >= 10 && fields.at(1) == "12")
                    netfilterInodes.insert(QString::fromLatin1(fields.at(9)));
            }
        }
        QSet<QString> held;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // A socket's link points to a name that does not exist as a file. QDir lists such dangling
        // links only with QDir::System; without it the sockets would be missing and the set empty.
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[256] = {};
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            // readlink() does not terminate its result. Reading one byte less than the zeroed
            // buffer holds leaves a zero at the end. A descriptor closed since the listing fails
            // here and is skipped.
            if (::readlink(link.constData(), target, sizeof target - 1) <= 0)
                continue;
            const QString text = QString::fromLatin1(target);
            if (text.startsWith(QLatin1String("socket:["))) {
                // "socket:[48213]" loses its first 8 characters and the closing bracket, which
                // leaves 48213.
                const QString inode = text.mid(8).chopped(1);
                if (netfilterInodes.contains(inode))
                    held.insert(inode);
            }
        }
        return held;
    }

    // Polls every 20 ms. A zombie counts as gone: a killed process keeps its /proc entry until its
    // parent reaps it, though it no longer runs. The state is read before the deadline is checked,
    // so even a timeout of 0 gets one look.
    static bool processGone(qint64 pid, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly) || status.readAll().contains("\nState:\tZ"))
                return true;
            if (deadline.hasExpired())
                return false;
            ::usleep(20 * 1000);
        }
    }

    // Handed out by the lab's spawn() and not deleted here. Null until startRouting() has run.
    Child *probe_ = nullptr;
    // Used with kill() and /proc from the test process itself, so it has to be the pid as seen
    // from there.
    qint64 corePid_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int configs_ = 0;
};

// WithParamInterface adds GetParam() to a fixture that already derives from ::testing::Test.
// TestWithParam would bring in a second Test base.
class ProxiedRoutingTest : public NetnsRoutingTest, public ::testing::WithParamInterface<Protocol>
{
};

} // namespace

// Runs the same requests before, during and after routing. The direct page gives the same answer
// on either path, so only the server's access log tells which way it went.
TEST_P(ProxiedRoutingTest, NameAndUdpGoThroughTheProxyUntilRemoved)
{
    const Protocol protocol = GetParam();
    const QString secretUrl = QStringLiteral("http://secret.corvane.test/");
    const QString directUrl = QStringLiteral("http://198.51.100.20:8080/");

    // Without the proxy the client neither knows the name nor reaches the web namespace.
    EXPECT_FALSE(curl(secretUrl, {QStringLiteral("-4"), QStringLiteral("--max-time"), QStringLiteral("3")}).ok());
    // A short limit is enough here, as failure is the expected result and each such request would
    // otherwise wait the full 8 seconds.
    EXPECT_FALSE(curl(QStringLiteral("http://192.0.2.10/"), {QStringLiteral("--max-time"), QStringLiteral("3")}).ok());
    // The direct page must work before routing starts. Otherwise the requests for it later on
    // would say nothing about the capture.
    ASSERT_EQ(curl(directUrl).output, QStringLiteral("direct-") + lab_->token());

    ASSERT_TRUE(startRouting(clientConfig(QString::fromLatin1(protocol.name), protocol.markOutbounds, false)));

    const RunResult page = curl(secretUrl, {QStringLiteral("-4")});
    EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token()) << page.output.toStdString();
    const RunResult udp = udpRoundTrip();
    EXPECT_TRUE(udp.ok()) << udp.output.toStdString();

    // The server saw the name's lookup, the page and the datagrams: no direct path could pass.
    const QString email = QString::fromLatin1(protocol.name) + QStringLiteral("@corvane.test");
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("udp:192.0.2.53:53"))) << lab_->accessLog().toStdString();
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:192.0.2.10:80"))) << lab_->accessLog().toStdString();
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("udp:192.0.2.10:7007"))) << lab_->accessLog().toStdString();
    EXPECT_TRUE(lab_->accessLog().contains(email)) << lab_->accessLog().toStdString();

    // An address on the way (not a server's) is captured too.
    EXPECT_EQ(curl(directUrl).output, QStringLiteral("direct-") + lab_->token());
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:198.51.100.20:8080")));
    // What the core itself sends out directly (its freedom outbound) is not captured again:
    // that would loop back into the core.
    EXPECT_EQ(curl(QStringLiteral("http://198.51.100.30:8080/")).output, QStringLiteral("direct-") + lab_->token());
    EXPECT_FALSE(lab_->accessLog().contains(QLatin1String("198.51.100.30")));

    removeRouting();
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_FALSE(policyRouting().contains(QLatin1String("0x1c0"))) << policyRouting().toStdString();
    EXPECT_FALSE(policyRouting().contains(QLatin1String("local default"))) << policyRouting().toStdString();
    // The log still holds the requests captured earlier, so the test cannot look for the absence
    // of this address. It compares counts instead, with a pause after the request in case an entry
    // is written late.
    const int seen = accessCount(QStringLiteral("tcp:198.51.100.20:8080"));
    EXPECT_EQ(curl(directUrl).output, QStringLiteral("direct-") + lab_->token());
    ::usleep(300 * 1000);
    EXPECT_EQ(accessCount(QStringLiteral("tcp:198.51.100.20:8080")), seen) << "went through the proxy after remove()";
    // With the routing gone the name must be out of reach again, as it was at the start.
    EXPECT_FALSE(curl(secretUrl, {QStringLiteral("-4"), QStringLiteral("--max-time"), QStringLiteral("3")}).ok());
}

INSTANTIATE_TEST_SUITE_P(Protocols, ProxiedRoutingTest,
                         ::testing::Values(Protocol{"vmess-tcp", true}, Protocol{"vmess-tls", true},
                                           Protocol{"trojan-tls", true},
                                           // The core's user alone keeps its traffic out of the capture.
                                           Protocol{"vmess-tcp", false}),
                         [](const ::testing::TestParamInfo<Protocol> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "vmess-tcp" becomes "vmess_tcp". The suffix keeps the
                             // case without marks apart from the marked one, since duplicate names
                             // are rejected.
                             QString name = QString::fromLatin1(info.param.name).replace(QLatin1Char('-'), QLatin1Char('_'));
                             return (name + (info.param.markOutbounds ? QString() : QStringLiteral("_unmarked"))).toStdString();
                         });

// SIGKILL gives the holder no chance to clean up, so what disappears here is the kernel's doing,
// and what remains is left for the probe's "leftovers" command.
TEST_F(NetnsRoutingTest, KillingTheHolderDropsTheTableAtOnce)
{
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    ASSERT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output,
              QStringLiteral("web-") + lab_->token());

    // Only the holder's socket owns the table: the core never inherited it, and other processes
    // (a firewall reload, say) can neither delete nor flush it away.
    EXPECT_EQ(netfilterSockets(probe_->pid()).size(), 1);
    EXPECT_TRUE(netfilterSockets(corePid_).isEmpty());
    const QString nft = findProgram(QStringLiteral("nft"));
    EXPECT_FALSE(lab_->exec(lab_->client(), {nft, QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"),
                                             QStringLiteral("corvane")})
                     .ok());
    // The result is not checked, because what counts is not how nft reports the flush but that the
    // table is still there afterwards.
    lab_->exec(lab_->client(), {nft, QStringLiteral("flush"), QStringLiteral("ruleset")});
    EXPECT_TRUE(lab_->clientHasTable());

    probe_->killHard();
    // The kernel deletes an owned table when the netlink socket that owns it closes, so no further
    // command is needed between the kill and this check.
    EXPECT_FALSE(lab_->clientHasTable()) << "the table outlived its owner";
    EXPECT_TRUE(processGone(corePid_, 3000)) << "the core outlived its parent";

    // The rule and route stay, but capture nothing without the table's mark.
    EXPECT_TRUE(policyRouting().contains(QLatin1String("0x1c0")));
    const int seen = accessCount(QStringLiteral("tcp:198.51.100.20:8080"));
    EXPECT_EQ(curl(QStringLiteral("http://198.51.100.20:8080/")).output, QStringLiteral("direct-") + lab_->token());
    ::usleep(300 * 1000);
    EXPECT_EQ(accessCount(QStringLiteral("tcp:198.51.100.20:8080")), seen);

    // Runs as a fresh process that knows nothing of the killed one, so it has to find the rule and
    // the route by itself. Its output has the duration after the first space.
    const RunResult cleanup = lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("leftovers")});
    EXPECT_TRUE(cleanup.ok()) << cleanup.output.toStdString();
    std::cout << "[timing] removeLeftovers " << cleanup.output.section(QLatin1Char(' '), 1).trimmed().toStdString() << " ms" << std::endl;
    EXPECT_FALSE(policyRouting().contains(QLatin1String("0x1c0"))) << policyRouting().toStdString();
    EXPECT_FALSE(policyRouting().contains(QLatin1String("local default"))) << policyRouting().toStdString();
}

TEST_F(NetnsRoutingTest, ACoreThatDiesFailsClosed)
{
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    ASSERT_EQ(::kill(pid_t(corePid_), SIGKILL), 0);
    QString exited;
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("core-exited"), 5000, &exited)) << probe_->output().toStdString();
    // A death by signal is reported the way a shell does it: SIGKILL is 9, so the line reads
    // "core-exited 137".
    EXPECT_EQ(exited, QStringLiteral("core-exited %1").arg(128 + SIGKILL));

    // Captured traffic finds no inbound and goes nowhere (it waits until it gives up); it never
    // goes out directly, which would have answered.
    const RunResult lost = curl(QStringLiteral("http://198.51.100.20:8080/"), {QStringLiteral("--max-time"), QStringLiteral("3")});
    EXPECT_FALSE(lost.ok()) << lost.output.toStdString();
    // The table belongs to the probe, not to the core, so it stays and keeps capturing while the
    // probe lives.
    EXPECT_TRUE(lab_->clientHasTable());

    // Removal has to work with the core already dead, and only then may the page answer directly
    // again.
    removeRouting();
    EXPECT_EQ(curl(QStringLiteral("http://198.51.100.20:8080/")).output, QStringLiteral("direct-") + lab_->token());
}

TEST_F(NetnsRoutingTest, WhatTheCoreCannotCarryIsRefusedAndAnswersToOutsideGoDirect)
{
    const QString ping = findProgram(QStringLiteral("ping"));
    // Checked here and not in missingProgram(), which would skip every test of the fixture when
    // only this one needs ping.
    if (ping.isEmpty())
        GTEST_SKIP() << "ping is not installed (scripts/bootstrap.sh)";
    const QStringList pingDirect = {ping, QStringLiteral("-c1"), QStringLiteral("-W2"), QStringLiteral("198.51.100.20")};
    // The ping must succeed before routing starts, or its failure later would prove nothing.
    ASSERT_TRUE(lab_->exec(lab_->client(), pingDirect).ok());
    // A web server on the client, for connections that come in from outside.
    Child *local = lab_->spawn(lab_->client(), {findProgram(QStringLiteral("python3")), QStringLiteral("-u"), QStringLiteral("-m"),
                                                QStringLiteral("http.server"), QStringLiteral("8081"), QStringLiteral("--bind"),
                                                QStringLiteral("198.51.100.2"), QStringLiteral("--directory"), lab_->dir() + QStringLiteral("/www")});
    // Python runs with -u so that this line is not held back in its output buffer until the wait
    // gives up.
    ASSERT_TRUE(local->waitForLine(QStringLiteral("Serving HTTP"), 10000)) << local->output().toStdString();

    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    // Neither sent out around the proxy nor answered by this machine itself.
    const RunResult pinged = lab_->exec(lab_->client(), pingDirect);
    EXPECT_FALSE(pinged.ok()) << pinged.output.toStdString();
    EXPECT_FALSE(pinged.output.contains(QLatin1String("bytes from"))) << pinged.output.toStdString();

    // From an address that is not a server's, whose answers the server set would not let through.
    const RunResult fromOutside = lab_->exec(lab_->server(), {findProgram(QStringLiteral("curl")), QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                              QStringLiteral("5"), QStringLiteral("--interface"), QStringLiteral("198.51.100.20"),
                                                              QStringLiteral("http://198.51.100.2:8081/")});
    EXPECT_EQ(fromOutside.output, QStringLiteral("web-") + lab_->token());
    EXPECT_FALSE(lab_->accessLog().contains(QLatin1String(":8081")));
}

TEST_F(NetnsRoutingTest, LeftoversOfAnyKindAreCleared)
{
    // What a dead run, or a hand, may leave: our rule twice in each family, the routes, a table
    // of our name without an owner.
    const QString ip = findProgram(QStringLiteral("ip"));
    const QString nft = findProgram(QStringLiteral("nft"));
    // The assertions inside return only from the lambda, which therefore has to return void. It is
    // called twice, so the route is set with "replace", which works whether or not one is there
    // already.
    const auto leaveBehind = [&] {
        for (const QString &family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(lab_->exec(lab_->client(), {ip, family, QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("fwmark"),
                                                        QStringLiteral("0x1c0"), QStringLiteral("lookup"), QStringLiteral("451")})
                                .ok());
            }
            ASSERT_TRUE(lab_->exec(lab_->client(), {ip, family, QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("local"),
                                                    QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("lo"),
                                                    QStringLiteral("table"), QStringLiteral("451")})
                            .ok());
        }
        ASSERT_TRUE(lab_->exec(lab_->client(), {nft, QStringLiteral("add"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("corvane")}).ok());
    };

    leaveBehind();
    // A single run has to clear it all, the doubled rules included. Deleting one rule per family
    // would leave the second in place.
    const RunResult cleanup = lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("leftovers")});
    ASSERT_TRUE(cleanup.ok()) << cleanup.output.toStdString();
    EXPECT_FALSE(lab_->clientHasTable());
    EXPECT_FALSE(policyRouting().contains(QLatin1String("0x1c0"))) << policyRouting().toStdString();
    EXPECT_FALSE(policyRouting().contains(QLatin1String("local default"))) << policyRouting().toStdString();

    // apply() copes with them by itself as well: it replaces the table and keeps one rule.
    leaveBehind();
    // No cleanup runs in between this time, so the start itself meets the leftovers.
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    EXPECT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output, QStringLiteral("web-") + lab_->token());
    // Counted over both families: four rules were left behind, two in each, and one remains. The
    // session runs without --ipv6, so the IPv6 pair has to go entirely.
    EXPECT_EQ(policyRouting().count(QLatin1String("0x1c0")), 1) << policyRouting().toStdString();
}

// A helper that starts while another process (the program itself, as root) routes the machine
// must not take that session's rule and route away.
TEST_F(NetnsRoutingTest, LeftoverCleanupLeavesALiveSessionAlone)
{
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    // Taken while the session is live. Comparing the whole text later catches an added or doubled
    // entry as well as a missing one.
    const QString before = policyRouting();

    const RunResult cleanup = lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("leftovers")});
    ASSERT_TRUE(cleanup.ok()) << cleanup.output.toStdString();
    EXPECT_EQ(policyRouting(), before);
    EXPECT_TRUE(lab_->clientHasTable());
    EXPECT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output, QStringLiteral("web-") + lab_->token());
}

TEST_F(NetnsRoutingTest, ASecondHolderLeavesTheFirstAlone)
{
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    const QString before = policyRouting();

    // Uses another port than the first holder and names no core or configuration: it should fail
    // at applying and never get further.
    Child *second = lab_->spawn(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("route"), QStringLiteral("--port"),
                                                 QStringLiteral("23456"), QStringLiteral("--core-uid"), QString::number(uid_)});
    EXPECT_TRUE(second->waitForLine(QStringLiteral("apply-failed"), 10000)) << second->output().toStdString();
    EXPECT_TRUE(second->waitForExit(5000));

    // The rule and the route are the same for every holder, so a second one that undid its failed
    // attempt carelessly would take the first one's away.
    EXPECT_EQ(policyRouting(), before);
    EXPECT_TRUE(lab_->clientHasTable());
    EXPECT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output, QStringLiteral("web-") + lab_->token());
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("tcp:192.0.2.10:80")));
}

TEST_F(NetnsRoutingTest, ServerAddressesChangeWithoutReapplying)
{
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    const QString url = QStringLiteral("http://198.51.100.20:8080/");
    const QString needle = QStringLiteral("tcp:198.51.100.20:8080");
    ASSERT_EQ(curl(url).output, QStringLiteral("direct-") + lab_->token());
    ASSERT_TRUE(lab_->waitForAccess(needle));
    // The baseline for the two steps below: the count must stay the same while the address is a
    // server's and grow once it no longer is.
    const int captured = accessCount(needle);

    // The command replaces the whole set, so the real server has to be named again next to the new
    // address. Without it the core's server would drop out of the set.
    probe_->send(QStringLiteral("servers 198.51.100.1 198.51.100.20"));
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("servers-set"), 10000)) << probe_->output().toStdString();
    EXPECT_EQ(curl(url).output, QStringLiteral("direct-") + lab_->token());
    ::usleep(300 * 1000);
    EXPECT_EQ(accessCount(needle), captured) << "a server's address went through the proxy";

    probe_->send(QStringLiteral("servers 198.51.100.1"));
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("servers-set"), 10000));
    EXPECT_EQ(curl(url).output, QStringLiteral("direct-") + lab_->token());
    EXPECT_TRUE(lab_->waitForAccess(needle) && accessCount(needle) > captured);
}

TEST_F(NetnsRoutingTest, TheLanStaysDirectButItsDnsIsCaptured)
{
    const auto ask = [this](const QString &port) {
        return lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-ask"), QStringLiteral("10.51.0.20"),
                                           port, lab_->token(), QStringLiteral("1"), QStringLiteral("1500")});
    };
    // Echoes on the LAN: one on the DNS port, standing in for the router's resolver.
    for (const QString &port : {QStringLiteral("53"), QStringLiteral("7007")}) {
        Child *echo = lab_->spawn(lab_->server(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-echo"),
                                                   QStringLiteral("10.51.0.20"), port});
        // UDP has no connection to wait on: a datagram sent before the echo has bound its port
        // would be lost, and the check that follows would fail for no good reason.
        ASSERT_TRUE(echo->waitForLine(QStringLiteral("listening"), 10000)) << echo->output().toStdString();
        ASSERT_TRUE(ask(port).ok()) << port.toStdString();
    }

    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    // Same address, different port: 7007 must stay direct while 53 is captured. Both get an
    // answer, so the access log below has to tell them apart.
    EXPECT_TRUE(ask(QStringLiteral("7007")).ok());
    // The core's DNS handling passes on what it does not answer itself (this is no question),
    // through the proxy: the server, not the client, reached the LAN address.
    EXPECT_TRUE(ask(QStringLiteral("53")).ok());
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("udp:10.51.0.20:53"))) << lab_->accessLog().toStdString();
    EXPECT_FALSE(lab_->accessLog().contains(QLatin1String("10.51.0.20:7007")));
}

TEST_F(NetnsRoutingTest, Ipv6IsRefusedWhenOffAndStaysOnTheLan)
{
    const QString global = QStringLiteral("http://[2001:db8:51::20]:8080/");
    const QString lan = QStringLiteral("http://[fd00:51::20]:8080/");
    const QString expected = QStringLiteral("direct-") + lab_->token();
    ASSERT_EQ(curl(global).output, expected); // reachable directly before routing
    Child *lanDns = lab_->spawn(lab_->server(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-echo"),
                                                 QStringLiteral("fd00:51::20"), QStringLiteral("53")});
    ASSERT_TRUE(lanDns->waitForLine(QStringLiteral("listening"), 10000)) << lanDns->output().toStdString();
    ASSERT_TRUE(lanDnsRoundTrip().ok());

    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, false)));
    // The connect timeout is there to tell two failures apart: dropped packets would end in a
    // "timed out" message after 3 seconds, while a refusal fails at once with another one.
    const RunResult refused = curl(global, {QStringLiteral("--connect-timeout"), QStringLiteral("3")});
    EXPECT_FALSE(refused.ok()) << refused.output.toStdString();
    EXPECT_FALSE(refused.output.contains(QLatin1String("timed out"))) << "refused, not dropped: " << refused.output.toStdString();
    EXPECT_EQ(curl(lan).output, expected);
    // A resolver reached over IPv6 is refused as well, even on the LAN.
    EXPECT_FALSE(lanDnsRoundTrip().ok());
    // Refusing IPv6 must not disturb IPv4, which still goes through the proxy.
    EXPECT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output, QStringLiteral("web-") + lab_->token());
    EXPECT_FALSE(lab_->accessLog().contains(QLatin1String("2001:db8:51::20")));

    removeRouting();
    EXPECT_EQ(curl(global).output, expected);
}

TEST_F(NetnsRoutingTest, Ipv6GoesThroughTheProxyWhenOn)
{
    // IPv6 is switched on in two places that must agree: the last argument of clientConfig()
    // passes it to the core's inbounds, and --ipv6 tells the probe to route it.
    ASSERT_TRUE(startRouting(clientConfig(QStringLiteral("vmess-tcp"), true, true), {QStringLiteral("--ipv6")}));
    // Only the IPv6 listing is searched. The IPv4 rule uses the same mark and table, so a search
    // over both families could succeed without any IPv6 rule.
    EXPECT_TRUE(policyRouting(QStringLiteral("-6")).contains(QLatin1String("fwmark 0x1c0 lookup 451")));
    EXPECT_TRUE(policyRouting(QStringLiteral("-6")).contains(QLatin1String("local default dev lo")));
    // A literal address leaves curl no choice of family, so this request cannot quietly fall back
    // to IPv4.
    const RunResult page = curl(QStringLiteral("http://[2001:db8:2::10]/"));
    EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token()) << page.output.toStdString();
    EXPECT_TRUE(lab_->waitForAccess(QStringLiteral("2001:db8:2::10"))) << lab_->accessLog().toStdString();
    EXPECT_EQ(curl(QStringLiteral("http://secret.corvane.test/"), {QStringLiteral("-4")}).output, QStringLiteral("web-") + lab_->token());

    removeRouting();
    EXPECT_FALSE(policyRouting().contains(QLatin1String("0x1c0"))) << policyRouting().toStdString();
    // The web namespace has no direct path from the client, so once routing is removed this has to
    // fail, which also confirms that the page above came through the proxy.
    EXPECT_FALSE(curl(QStringLiteral("http://[2001:db8:2::10]/"), {QStringLiteral("--max-time"), QStringLiteral("3")}).ok());
}
