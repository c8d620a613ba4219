// The configuration of a probe core that hosts many servers: an inbound per server, a rule per
// server to that server's own outbound, ports that never repeat; and Debian's v2ray loads it.

#include "probetestsupport.h"

#include "engine/probebatch.h"
#include "links/coreadapter.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <set>

using namespace corvane;
using json = nlohmann::ordered_json;

namespace {

const links::CoreInfo xray { links::CoreInfo::Kind::Xray, 25, 1, 30 };
const links::CoreInfo v2ray { links::CoreInfo::Kind::V2Ray, 4, 34, 0 };

QString vmess(const QString &host)
{
    const QByteArray payload = QStringLiteral(R"({"v":"2","ps":"M","add":"%1","port":"443","id":"%2","aid":"0","net":"ws","path":"/ws","host":"%1","tls":"tls","sni":"%1"})")
                                   .arg(host, probetest::uuid)
                                   .toUtf8();
    return QStringLiteral("vmess://") + QString::fromLatin1(payload.toBase64());
}

const QStringList mixed {
    QStringLiteral("vless://%1@a.example:443?type=raw&security=tls&sni=a.example&encryption=none#A").arg(probetest::uuid),
    vmess(QStringLiteral("b.example")),
    QStringLiteral("trojan://trojan-secret@c.example:443?security=tls&sni=c.example&type=tcp#C"),
    QStringLiteral("ss://%1@d.example:8388#D").arg(QString::fromLatin1(QByteArray("aes-256-gcm:ss-secret").toBase64())),
};

QStringList sameServerTimes(int n)
{
    QStringList links;
    for (int i = 0; i < n; ++i)
        links << QStringLiteral("vless://%1@e.example:%2?type=tcp&security=none&encryption=none#E").arg(probetest::uuid).arg(1000 + i);
    return links;
}

struct BatchCase
{
    const char *name;
    QStringList links;
    links::CoreInfo core;
};

void PrintTo(const BatchCase &c, std::ostream *out)
{
    *out << c.name;
}

class BatchConfig : public ::testing::TestWithParam<BatchCase>
{ };

TEST_P(BatchConfig, EachServerHasItsOwnInboundPortAndRouteToItsOwnOutbound)
{
    const BatchCase &c = GetParam();
    std::vector<ProbeServer> servers;
    for (const QString &link : c.links)
        servers.push_back(ProbeServer::compile(link, c.core));
    const std::vector<int> ports = distinctFreePorts(servers.size());
    const json config = probeBatchConfig(servers, ports);

    // The single server's profile, fitted to the core, is what each outbound must be.
    const json single = links::adaptForCore(
        links::XrayProfile(links::ShareLink::parse(c.links.front().toStdString()), false).toJson(), c.core).config;
    std::vector<std::string> keys;
    for (auto it = single.begin(); it != single.end(); ++it)
        keys.push_back(it.key());
    std::vector<std::string> batchKeys;
    for (auto it = config.begin(); it != config.end(); ++it)
        batchKeys.push_back(it.key());
    EXPECT_EQ(batchKeys, keys) << "same members in the same order as one server's profile";
    EXPECT_EQ(config["dns"], single["dns"]);

    const std::size_t n = c.links.size();
    ASSERT_EQ(config["inbounds"].size(), n);
    ASSERT_EQ(config["outbounds"].size(), n);
    ASSERT_EQ(config["routing"]["rules"].size(), n);
    std::set<int> seenPorts;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string in = "in_" + std::to_string(i);
        const std::string out = "out_" + std::to_string(i);
        EXPECT_EQ(config["inbounds"][i],
            (json { { "tag", in }, { "listen", "127.0.0.1" }, { "port", ports[i] }, { "protocol", "http" },
                { "settings", json::object() } }));
        seenPorts.insert(config["inbounds"][i]["port"].get<int>());

        json expected = links::adaptForCore(
            links::XrayProfile(links::ShareLink::parse(c.links[qsizetype(i)].toStdString()), false).toJson(), c.core)
                            .config["outbounds"][0];
        expected["tag"] = out;
        EXPECT_EQ(config["outbounds"][i], expected) << "server " << i;

        // Exactly one rule takes this inbound, and it goes to this server alone.
        int rulesForInbound = 0;
        for (const json &rule : config["routing"]["rules"]) {
            if (rule["inboundTag"] == json::array({ in })) {
                ++rulesForInbound;
                EXPECT_EQ(rule["outboundTag"], out);
                EXPECT_EQ(rule["type"], "field");
            }
        }
        EXPECT_EQ(rulesForInbound, 1) << in;
    }
    EXPECT_EQ(seenPorts.size(), n) << "no two servers share a port";
    EXPECT_EQ(config["routing"]["domainStrategy"], single["routing"]["domainStrategy"]);

    if (c.core.kind == links::CoreInfo::Kind::V2Ray) {
        // raw has the name tcp there.
        EXPECT_EQ(config["outbounds"][0]["streamSettings"]["network"], "tcp");
        if (probetest::v2rayPath().isEmpty())
            GTEST_SKIP() << "v2ray is not installed";
        QProcess core;
        core.setProcessChannelMode(QProcess::MergedChannels);
        core.start(probetest::v2rayPath(), { QStringLiteral("-test"), QStringLiteral("-config"), QStringLiteral("stdin:") });
        ASSERT_TRUE(core.waitForStarted());
        core.write(QByteArray::fromStdString(config.dump()));
        core.closeWriteChannel();
        ASSERT_TRUE(core.waitForFinished(30000));
        EXPECT_EQ(core.exitCode(), 0) << core.readAll().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, BatchConfig,
    ::testing::Values(BatchCase { "OneServer", { mixed.front() }, xray },
        BatchCase { "FourProtocolsForXray", mixed, xray },
        BatchCase { "FourProtocolsForV2Ray", mixed, v2ray },
        BatchCase { "TheSameServerThreeHundredTimes", sameServerTimes(300), v2ray }),
    [](const ::testing::TestParamInfo<BatchCase> &info) { return std::string(info.param.name); });

TEST(BatchConfig, NeedsAPortForEveryServer)
{
    const std::vector<ProbeServer> servers { ProbeServer::compile(mixed.front(), xray) };
    EXPECT_THROW(probeBatchConfig(servers, {}), std::invalid_argument);
    EXPECT_THROW(probeBatchConfig({}, {}), std::invalid_argument);
}

TEST(BatchConfig, AServerTheCoreWouldRunWeakerIsRefusedByName)
{
    const QString reality = QStringLiteral(
        "vless://%1@r.example:443?type=tcp&security=reality&sni=r.example&pbk=abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG&sid=ab&fp=chrome&encryption=none#R")
                                .arg(probetest::uuid);
    EXPECT_NO_THROW(ProbeServer::compile(reality, xray));
    try {
        ProbeServer::compile(reality, v2ray);
        FAIL() << "v2ray would send it without REALITY";
    } catch (const links::CoreUnsupportedError &error) {
        EXPECT_EQ(error.feature(), "REALITY");
    }
}

TEST(DistinctFreePorts, NeverRepeatAndAvoidThoseTaken)
{
    const std::vector<int> first = distinctFreePorts(400);
    const std::set<int> taken(first.begin(), first.end());
    EXPECT_EQ(taken.size(), first.size());
    const std::vector<int> second = distinctFreePorts(400, taken);
    std::set<int> all = taken;
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 800u);
}

TEST(ScrubSecrets, TakesEveryIdAndPasswordOutOfACoreMessage)
{
    const ProbeServer vlessServer = ProbeServer::compile(
        QStringLiteral("vless://not-a-uuid-secret@127.0.0.1:443?type=tcp&security=none&encryption=none#x"), v2ray);
    const ProbeServer trojanServer = ProbeServer::compile(mixed[2], v2ray);
    const std::vector<const ProbeServer *> both { &vlessServer, &trojanServer };
    struct Case
    {
        std::string line;
        std::string scrubbed;
    };
    for (const Case &c : std::vector<Case> {
             { "failed to parse ID > invalid UUID: not-a-uuid-secret", "failed to parse ID > invalid UUID: ***" },
             { "trojan-secret and again trojan-secret", "*** and again ***" },
             { "nothing secret here", "nothing secret here" },
         })
        EXPECT_EQ(scrubSecrets(c.line, both), c.scrubbed);
    EXPECT_EQ(vlessServer.where, "127.0.0.1:443");
}

} // namespace
