// The configuration the Linux engine hands the core: what the real v2ray loads, what it marks and
// captures, and the keys it refuses because the core would run them weaker than they say.

#include "enginetestsupport.h"

#include "engine/corelocator.h"
#include "engine/linuxtunnel.h"
#include "engine/tproxyconfig.h"
#include "links/coreunsupportederror.h"
#include "links/sharelink.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

namespace corvane {
namespace {

using nlohmann::ordered_json;

const std::string uuid = "11111111-2222-3333-4444-555555555555";
const std::string pbk = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
const links::CoreInfo v2ray434 { links::CoreInfo::Kind::V2Ray, 4, 34, 0 };
const links::CoreInfo xray184 { links::CoreInfo::Kind::Xray, 1, 8, 4 };

DesktopConnectOptions optionsFor(const std::string &link, bool ipv6)
{
    return DesktopConnectOptions { .link = links::ShareLink::parse(link), .ipv6Enabled = ipv6 };
}

struct Kind
{
    const char *name;
    std::string link;
    bool ipv6;
};

const std::vector<Kind> &everyKind()
{
    static const std::vector<Kind> kinds {
        { "vmess_tcp", test::vmessLink(R"({"v":"2","add":"198.51.100.1","port":"10001","id":")" + uuid + R"(","aid":"0","net":"tcp"})"), false },
        { "vmess_ws_tls", test::vmessLink(R"({"v":"2","add":"proxy.example","port":"443","id":")" + uuid
                                  + R"(","net":"ws","host":"cdn.example","path":"/p","tls":"tls","sni":"proxy.example"})"), true },
        { "vless_tcp_tls", "vless://" + uuid + "@proxy.example:443?security=tls&sni=proxy.example", false },
        { "vless_ws", "vless://" + uuid + "@198.51.100.1:80?type=ws&path=/w", true },
        { "trojan_tls", "trojan://secret@proxy.example:443?sni=proxy.example", false },
        { "shadowsocks", test::shadowsocksLink("aes-128-gcm", "pw", "198.51.100.1:8388"), true },
    };
    return kinds;
}

// The outbound that a routing rule for `port` sends to, or "" when no rule matches it first.
std::string firstOutboundForPort(const ordered_json &config, const std::string &port)
{
    for (const ordered_json &rule : config["routing"]["rules"])
        if (rule.contains("port") && rule["port"] == port)
            return rule["outboundTag"].get<std::string>();
    return {};
}

TEST(LinuxCoreConfig, EveryKindLoadsInV2rayBehindTheTransparentInbound)
{
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed (apt install v2ray)";
    for (const Kind &kind : everyKind()) {
        SCOPED_TRACE(kind.name);
        const std::string text = LinuxTunnel::coreConfig(optionsFor(kind.link, kind.ipv6), v2ray434, 41234, { "192.0.2.53" });
        const ordered_json config = ordered_json::parse(text);

        const ordered_json &inbounds = config["inbounds"];
        ASSERT_EQ(inbounds.size(), kind.ipv6 ? 2u : 1u);
        for (const ordered_json &inbound : inbounds) {
            EXPECT_EQ(inbound["protocol"], "dokodemo-door");
            EXPECT_EQ(inbound["port"], 41234);
            EXPECT_EQ(inbound["streamSettings"]["sockopt"]["tproxy"], "tproxy");
            EXPECT_EQ(inbound["settings"]["followRedirect"], true);
        }
        EXPECT_EQ(inbounds[0]["listen"], "127.0.0.1");
        if (kind.ipv6) {
            EXPECT_EQ(inbounds[1]["listen"], "::1");
        }

        // An unmarked socket would be captured again: every outbound carries the mark.
        for (const ordered_json &outbound : config["outbounds"])
            EXPECT_EQ(outbound["streamSettings"]["sockopt"]["mark"], LinuxTunnel::coreMark) << outbound.dump();

        EXPECT_EQ(firstOutboundForPort(config, "53"), "dns-out");
        bool dnsThroughProxy = false;
        for (const ordered_json &outbound : config["outbounds"])
            if (outbound["tag"] == "dns-out")
                dnsThroughProxy = outbound["proxySettings"]["tag"] == "proxy";
        EXPECT_TRUE(dnsThroughProxy);
        EXPECT_EQ(config["dns"]["servers"], ordered_json::array({ "192.0.2.53" }));
        EXPECT_FALSE(config.contains("api"));

        QProcess core;
        core.start(v2ray, { QStringLiteral("-test"), QStringLiteral("-config"), QStringLiteral("stdin:") });
        ASSERT_TRUE(core.waitForStarted());
        core.write(QByteArray::fromStdString(text));
        core.closeWriteChannel();
        ASSERT_TRUE(core.waitForFinished(20000));
        const QString output = QString::fromUtf8(core.readAllStandardOutput() + core.readAllStandardError());
        EXPECT_EQ(core.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Configuration OK"))) << output.toStdString();
    }
}

TEST(LinuxCoreConfig, KeysTheCoreWouldRunWeakerAreRefusedNamingFeatureAndCore)
{
    const struct
    {
        const char *name;
        std::string link;
        links::CoreInfo core;
        std::optional<std::string_view> refused;
    } cases[] = {
        { "reality", "vless://" + uuid + "@h.example:443?security=reality&pbk=" + pbk + "&sni=www.example.com", v2ray434,
            links::corefeature::reality },
        { "vision", "vless://" + uuid + "@h.example:443?security=tls&flow=xtls-rprx-vision", v2ray434,
            links::corefeature::visionFlow },
        { "grpc", "vless://" + uuid + "@h.example:443?security=tls&type=grpc&serviceName=s", v2ray434,
            links::corefeature::grpcTransport },
        { "xhttp", "vless://" + uuid + "@h.example:443?type=xhttp&path=/x", v2ray434, links::corefeature::xhttpTransport },
        { "shadowsocks_2022", test::shadowsocksLink("2022-blake3-aes-128-gcm", "AAAAAAAAAAAAAAAAAAAAAA==", "s.example:1"),
            v2ray434, links::corefeature::shadowsocks2022 },
        { "reality_with_xray", "vless://" + uuid + "@h.example:443?security=reality&pbk=" + pbk + "&sni=www.example.com",
            xray184, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> feature;
        std::string core;
        try {
            LinuxTunnel::coreConfig(optionsFor(c.link, false), c.core, 41234, { "1.1.1.1" });
        } catch (const links::CoreUnsupportedError &error) {
            feature = error.feature();
            core = error.core();
        }
        if (!c.refused) {
            EXPECT_FALSE(feature) << *feature;
            continue;
        }
        ASSERT_TRUE(feature);
        EXPECT_EQ(*feature, *c.refused);
        EXPECT_EQ(core, c.core.name());
    }
}

TEST(LinuxCoreConfig, ResolversAreThePublicNameServersOfTheMachine)
{
    const QStringList fallback { QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8") };
    const struct
    {
        const char *name;
        QByteArray resolvConf;
        bool ipv6;
        QStringList expected;
    } cases[] = {
        { "public", "nameserver 192.0.2.53\n", false, { QStringLiteral("192.0.2.53") } },
        { "comments and options", "# made by hand\noptions edns0\nsearch lan\nnameserver   9.9.9.9  \n", false,
            { QStringLiteral("9.9.9.9") } },
        // The far end of the proxy cannot reach these.
        { "systemd stub", "nameserver 127.0.0.53\n", false, fallback },
        { "home router", "nameserver 192.168.1.1\nnameserver 10.0.0.1\nnameserver 172.20.0.1\n", false, fallback },
        { "ipv6 off", "nameserver 2001:db8::53\n", false, fallback },
        { "ipv6 on", "nameserver 2001:db8::53\nnameserver fd00::1\n", true, { QStringLiteral("2001:db8::53") } },
        { "at most four, each once",
            "nameserver 1.0.0.1\nnameserver 1.0.0.1\nnameserver 1.0.0.2\nnameserver 1.0.0.3\nnameserver 1.0.0.4\nnameserver 1.0.0.5\n",
            false,
            { QStringLiteral("1.0.0.1"), QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.3"), QStringLiteral("1.0.0.4") } },
        { "empty", "", false, fallback },
        { "garbage", QByteArray(100000, '\x01'), false, fallback },
    };
    for (const auto &c : cases)
        EXPECT_EQ(coreDnsServers(c.resolvConf, c.ipv6), c.expected) << c.name;
}

} // namespace
} // namespace corvane
