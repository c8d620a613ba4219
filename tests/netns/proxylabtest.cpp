// The lab's proxy server and its share links: every inbound carries a web request and a UDP round
// trip from a client core built by the program's link compiler from the inbound's share link.
#include "netns/linkoutbound.h"
#include "netns/netnslab.h"
#include "netns/netnslabtest.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvane::test;

namespace {

constexpr int webPort = 20080;
constexpr int udpPort = 20007;

class ProxyLabTest : public NetnsLabTest, public ::testing::WithParamInterface<ProxyInbound>
{
};

// Lines of the access log that name both `destination` and the inbound's user.
bool logged(const QString &log, const QString &destination, const QString &email)
{
    const QStringList lines = log.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString &line) { return line.contains(destination) && line.contains(email); });
}

TEST_P(ProxyLabTest, ShareLinkCarriesWebAndUdp)
{
    const ProxyInbound inbound = GetParam();
    const QString link = lab_->shareLink(inbound);
    QString error;
    const QString outbound = linkOutbound(link, QStringLiteral("proxy"), 0, &error);
    ASSERT_FALSE(outbound.isEmpty()) << error.toStdString();

    // Fixed destinations: the client cannot reach the web namespace but through the proxy.
    const QString config = QStringLiteral(R"({
  "log": {"loglevel": "warning"},
  "inbounds": [
    {"listen": "127.0.0.1", "port": %1, "protocol": "dokodemo-door",
     "settings": {"address": "192.0.2.10", "port": 80, "network": "tcp"}},
    {"listen": "127.0.0.1", "port": %2, "protocol": "dokodemo-door",
     "settings": {"address": "192.0.2.10", "port": 7007, "network": "udp"}}
  ],
  "outbounds": [%3]
})")
                               .arg(webPort)
                               .arg(udpPort)
                               .arg(outbound);
    const QString file = lab_->dir() + QStringLiteral("/client.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(config.toUtf8()) > 0);
    out.close();
    Child *core = lab_->spawn(lab_->client(), {findProgram(QStringLiteral("env")), QStringLiteral("SSL_CERT_FILE=") + lab_->caFile(),
                                               findProgram(QStringLiteral("v2ray")), QStringLiteral("-config"), file});
    ASSERT_TRUE(core->waitForLine(QStringLiteral(" started"), 10000)) << core->output().toStdString();

    const RunResult page = lab_->exec(lab_->client(), {findProgram(QStringLiteral("curl")), QStringLiteral("-sS"),
                                                       QStringLiteral("--max-time"), QStringLiteral("8"),
                                                       QStringLiteral("http://127.0.0.1:%1/").arg(webPort)});
    EXPECT_EQ(page.output, QStringLiteral("web-") + lab_->token()) << core->output().toStdString();
    const RunResult udp = lab_->exec(lab_->client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-ask"),
                                                      QStringLiteral("127.0.0.1"), QString::number(udpPort),
                                                      lab_->token(), QStringLiteral("2")});
    EXPECT_TRUE(udp.ok()) << udp.output.toStdString() << core->output().toStdString();

    const QString email = QString::fromLatin1(inbound.tag) + QStringLiteral("@corvane.test");
    EXPECT_TRUE(lab_->waitForAccess(email));
    const QString log = lab_->accessLog();
    EXPECT_TRUE(logged(log, QStringLiteral("tcp:192.0.2.10:80"), email)) << log.toStdString();
    // Shadowsocks sends UDP outside its stream, straight to the inbound's port.
    EXPECT_TRUE(logged(log, QStringLiteral("udp:192.0.2.10:7007"), email)) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryInbound, ProxyLabTest, ::testing::ValuesIn(NetnsLab::proxyInbounds()),
                         [](const ::testing::TestParamInfo<ProxyInbound> &info) { return inboundTestName(info.param); });

// The links are what a user pastes: the scheme, the secret and the server name where they belong.
TEST(ProxyLabLinks, NameTheirInbound)
{
    if (findProgram(QStringLiteral("v2ray")).isEmpty())
        GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap.sh)";
    NetnsLab lab;
    for (const ProxyInbound &inbound : NetnsLab::proxyInbounds()) {
        const QString link = lab.shareLink(inbound);
        SCOPED_TRACE(inbound.tag);
        const QString protocol = QString::fromLatin1(inbound.protocol);
        EXPECT_TRUE(link.startsWith((protocol == QLatin1String("shadowsocks") ? QStringLiteral("ss") : protocol) + QStringLiteral("://")))
            << link.toStdString();
        QString error;
        const QString outbound = linkOutbound(link, QStringLiteral("proxy"), 0, &error);
        ASSERT_FALSE(outbound.isEmpty()) << error.toStdString();
        EXPECT_TRUE(outbound.contains(QStringLiteral("\"port\":%1").arg(inbound.port))) << outbound.toStdString();
        EXPECT_EQ(outbound.contains(QStringLiteral("proxy.corvane.test")), inbound.tls || QLatin1String(inbound.network) == QLatin1String("ws"))
            << outbound.toStdString();
        EXPECT_EQ(outbound.contains(QStringLiteral("\"security\":\"tls\"")), inbound.tls) << outbound.toStdString();
        EXPECT_EQ(outbound.contains(QStringLiteral("/corvane-ws")), QLatin1String(inbound.network) == QLatin1String("ws"))
            << outbound.toStdString();
    }
}

} // namespace
