// ShareLink::parse for the five link kinds: what each link turns into (checked at JSON
// pointers of the pruned outbound), the warnings it logs, and the server host and port the
// tunnel engine reads.

#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

namespace corvane::links {
namespace {

using nlohmann::ordered_json;
using test::vmessLink;
using test::LinkLogCapture;
using test::valueAt;


struct OutboundCase
{
    const char *name;
    std::string link;
    // JSON pointer into the pruned outbound and the expected value as JSON text; "<absent>"
    // (as a JSON string) when the member must not exist.
    std::vector<std::pair<std::string, std::string>> expected;
};

class OutboundTest : public testing::TestWithParam<OutboundCase>
{
};

TEST_P(OutboundTest, CompilesToTheExpectedOutbound)
{
    const OutboundCase &c = GetParam();
    LinkLogCapture quiet;
    const ordered_json outbound = compact(ShareLink::parse(c.link)->outbound());
    for (const auto &[pointer, value] : c.expected)
        EXPECT_EQ(valueAt(outbound, pointer), ordered_json::parse(value)) << pointer << " in " << outbound.dump();
}

const std::string absent = R"("<absent>")";

INSTANTIATE_TEST_SUITE_P(Links, OutboundTest,
    testing::Values(OutboundCase { "VlessMissingPortIs443", "vless://id@example.com?security=tls",
                        { { "/protocol", R"("vless")" }, { "/settings/vnext/0/address", R"("example.com")" },
                            { "/settings/vnext/0/port", "443" },
                            { "/settings/vnext/0/users/0", R"({"id": "id", "level": 8, "encryption": "none"})" },
                            { "/streamSettings/tlsSettings/serverName", R"("example.com")" } } },
        OutboundCase { "VlessIpv6HostLosesBrackets", "vless://id@[2001:db8::1]:8443",
            { { "/settings/vnext/0/address", R"("2001:db8::1")" }, { "/settings/vnext/0/port", "8443" } } },
        OutboundCase { "VlessEmptyPortIs443", "vless://id@h:", { { "/settings/vnext/0/port", "443" } } },
        OutboundCase { "VlessIdAndEncryptionDecoded", "vless://a%2Db@h:1?encryption=&security=none",
            { { "/settings/vnext/0/users/0", R"({"id": "a-b", "level": 8, "encryption": ""})" },
                { "/streamSettings",
                    R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "none"}}})" } } },
        OutboundCase { "VlessRealityFlowKeptOverTcp",
            "vless://id@h:443?type=tcp&security=reality&pbk=K&sid=1&flow=xtls-rprx-vision",
            { { "/settings/vnext/0/users/0/flow", R"("xtls-rprx-vision")" },
                { "/streamSettings/realitySettings",
                    R"({"serverName": "h", "fingerprint": "firefox", "publicKey": "K", "shortId": "1"})" } } },
        OutboundCase { "VlessFlowDroppedOverWs", "vless://id@h:443?type=ws&security=reality&flow=xtls-rprx-vision",
            { { "/settings/vnext/0/users/0/flow", absent } } },
        OutboundCase { "VlessFlowDroppedWithoutSecurity", "vless://id@h:443?flow=xtls-rprx-vision",
            { { "/settings/vnext/0/users/0/flow", absent } } },
        OutboundCase { "WsHostIsTheServerName",
            "vless://id@1.2.3.4:443?type=ws&host=cdn.example&path=%2Fws&security=tls",
            { { "/streamSettings/wsSettings", R"({"path": "/ws", "host": "cdn.example"})" },
                { "/streamSettings/tlsSettings/serverName", R"("cdn.example")" } } },
        OutboundCase { "SniBeatsTheHostHint",
            "vless://id@1.2.3.4:443?type=ws&host=cdn.example&security=tls&sni=sni.example&fp=chrome&alpn=h2,http/1.1",
            { { "/streamSettings/tlsSettings",
                R"({"serverName": "sni.example", "fingerprint": "chrome", "alpn": ["h2", "http/1.1"]})" } } },
        OutboundCase { "DuplicateKeysLastWins", "vless://id@h?type=ws&type=grpc&serviceName=a&serviceName=b",
            { { "/streamSettings/network", R"("grpc")" }, { "/streamSettings/grpcSettings/serviceName", R"("b")" } } },
        OutboundCase { "PlusAndBadEscapesStayAsWritten", "vless://id@h?type=ws&path=/a+b%zz",
            { { "/streamSettings/wsSettings/path", R"("/a+b%zz")" } } },
        OutboundCase { "RemarkWithSpacesAndEmojiIsIgnored",
            "vless://id@h:1?type=ws#\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Berlin | fast",
            { { "/settings/vnext/0/port", "1" }, { "/streamSettings/network", R"("ws")" } } },
        OutboundCase { "QueryTakenAsWritten",
            "vless://id@h?type=xhttp&extra={\"a\":{\"b\":null},\"c\":[]}&path=/\xD0\xBF",
            { { "/streamSettings/xhttpSettings", R"({"path": "/\u043f", "mode": "auto"})" } } },
        OutboundCase { "XhttpExtraPruned",
            "vless://"
            "id@h?type=xhttp&extra=%7B%22keep%22%3A%22%22%2C%22gone%22%3A%7B%22x%22%3Anull%7D%2C%22no%22%3Afalse%7D",
            { { "/streamSettings/xhttpSettings/extra", R"({"keep": "", "no": false})" } } },
        OutboundCase { "TrojanDefaultsToTls", "trojan://p%40ss%3Aw0rd@t.example:8443",
            { { "/protocol", R"("trojan")" },
                { "/settings",
                    R"({"servers": [{"address": "t.example", "port": 8443, "password": "p@ss:w0rd", "level": 8}]})" },
                { "/streamSettings/security", R"("tls")" },
                { "/streamSettings/tlsSettings", R"({"serverName": "t.example", "fingerprint": "firefox"})" } } },
        OutboundCase { "TrojanSecurityNone", "trojan://pw@t.example?security=none",
            { { "/streamSettings/security", R"("none")" }, { "/streamSettings/tlsSettings", absent } } },
        OutboundCase { "TrojanEmptySecurityKeepsTls",
            "trojan://pw@t.example?security=", { { "/streamSettings/security", R"("tls")" } } },
        OutboundCase { "ShadowsocksBase64WithoutPadding", "ss://YWVzLTI1Ni1nY206cHc@s.example:8388#name",
            { { "/protocol", R"("shadowsocks")" },
                { "/settings",
                    R"({"servers": [{"address": "s.example", "method": "aes-256-gcm", "ota": false, "password": "pw", "port": 8388, "level": 8}]})" } } },
        OutboundCase { "ShadowsocksPlainCredentials", "ss://2022-blake3-aes-128-gcm:a%2Bb%3D@s.example:8388",
            { { "/settings/servers/0/method", R"("2022-blake3-aes-128-gcm")" },
                { "/settings/servers/0/password", R"("a+b=")" } } },
        OutboundCase { "ShadowsocksWithoutUserInfo", "ss://s.example:8388",
            { { "/settings/servers/0/method", R"("none")" }, { "/settings/servers/0/password", R"("")" } } },
        OutboundCase { "ShadowsocksLegacyWholeBase64IsNotRecognised",
            "ss://YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40Ojg4ODg#legacy",
            { { "/settings/servers/0/address", R"("YWVzLTI1Ni1nY206cGFzc0AxLjIuMy40Ojg4ODg")" },
                { "/settings/servers/0/method", R"("none")" }, { "/settings/servers/0/port", "443" } } },
        OutboundCase { "ShadowsocksStreamParameters", "ss://YWVzLTI1Ni1nY206cHc@s.example:8388?type=ws&security=tls",
            { { "/streamSettings/network", R"("ws")" }, { "/streamSettings/security", R"("tls")" } } },
        OutboundCase { "SocksWithoutUserInfo", "socks://198.51.100.1:1080",
            { { "/settings",
                R"({"servers": [{"address": "198.51.100.1", "level": 8, "method": "chacha20-poly1305", "ota": false, "password": "", "port": 1080, "users": [{"level": 8}]}]})" } } },
        OutboundCase { "SocksBase64Credentials", "socks://dXNlcjpwYXNz@h:1080",
            { { "/settings/servers/0/users/0", R"({"level": 8, "user": "user", "pass": "pass"})" } } },
        OutboundCase { "SocksUnreadableCredentialsAreDropped", "socks://nocolon@h:1080",
            { { "/settings/servers/0/users/0", R"({"level": 8})" } } },
        OutboundCase { "SocksIgnoresStreamParameters", "socks://h:1080?type=ws&security=tls",
            { { "/streamSettings", R"({"network": "raw", "security": "none"})" } } },
        OutboundCase { "VmessPayload",
            vmessLink(
                R"({"add": "v.example", "port": "8443", "id": "uuid", "aid": "2", "scy": "aes-128-gcm", "net": "ws", "host": "cdn.example", "path": "/p", "tls": "tls", "fp": "chrome"})"),
            { { "/protocol", R"("vmess")" },
                { "/settings",
                    R"({"vnext": [{"address": "v.example", "port": 8443, "users": [{"id": "uuid", "alterId": 2, "security": "aes-128-gcm", "level": 8, "encryption": "", "flow": ""}]}]})" },
                { "/streamSettings",
                    R"({"network": "ws", "security": "tls", "wsSettings": {"path": "/p", "host": "cdn.example"}, "tlsSettings": {"serverName": "cdn.example", "fingerprint": "chrome"}})" } } },
        OutboundCase { "VmessDefaults",
            vmessLink(R"({"add": "v.example", "tls": "", "scy": "  ", "fp": " ", "aid": "x", "id": null})"),
            { { "/settings/vnext/0/port", "443" },
                { "/settings/vnext/0/users/0",
                    R"({"id": "", "alterId": 0, "security": "auto", "level": 8, "encryption": "", "flow": ""})" },
                { "/streamSettings",
                    R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "none"}}})" } } },
        OutboundCase { "VmessNumbersAsText",
            vmessLink(
                R"({"add": "v.example", "port": 443, "aid": 0, "net": "tcp", "tls": "tls", "sni": " s.example "})"),
            { { "/settings/vnext/0/port", "443" }, { "/settings/vnext/0/users/0/alterId", "0" },
                { "/streamSettings/tlsSettings/serverName", R"("s.example")" } } },
        OutboundCase { "VmessFractionalPortIs443", vmessLink(R"({"add": "v.example", "port": 8443.0})"),
            { { "/settings/vnext/0/port", "443" } } },
        OutboundCase { "VmessTypeAndPathServeGrpc",
            vmessLink(R"({"add": "v.example", "net": "grpc", "type": "multi", "path": "svc", "tls": "tls"})"),
            { { "/streamSettings/grpcSettings", R"({"serviceName": "svc", "multiMode": true})" },
                { "/streamSettings/tlsSettings/serverName", R"("v.example")" } } },
        OutboundCase { "VmessTypeAndPathServeKcp",
            vmessLink(R"({"add": "v.example", "net": "kcp", "type": "wechat-video", "path": "seed"})"),
            { { "/streamSettings/kcpSettings/header/type", R"("wechat-video")" },
                { "/streamSettings/kcpSettings/seed", R"("seed")" } } },
        OutboundCase { "VmessUrlSafeUnpaddedPayload", "vmess://eyJhZGQiOiI_Pz4-In0",
            { { "/settings/vnext/0/address", R"("??>>")" } } }),
    [](const testing::TestParamInfo<OutboundCase> &info) { return info.param.name; });

TEST(ShareLink, OutboundWrapsTheProtocolPart)
{
    const auto link = ShareLink::parse("trojan://pw@t.example");
    const ordered_json outbound = link->outbound();
    std::vector<std::string> keys;
    for (auto it = outbound.begin(); it != outbound.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "tag", "protocol", "settings", "streamSettings", "mux" }));
    EXPECT_EQ(outbound["tag"], "proxy");
    EXPECT_EQ(outbound["mux"].dump(), R"({"enabled":false,"concurrency":8})");
    // Absent values stay null until the profile prunes them.
    EXPECT_TRUE(outbound["streamSettings"]["tlsSettings"]["alpn"].is_null());
}

TEST(ShareLink, WarnsAboutDroppedFlowsAndInsecureFlags)
{
    struct Case
    {
        std::string link;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        { "vless://id@h.example?type=ws&security=reality&flow=xtls-rprx-vision",
            { "flow xtls-rprx-vision dropped for h.example: needs raw transport with tls/reality, got ws/reality" } },
        { "vless://id@h.example?flow=xtls-rprx-vision",
            { "flow xtls-rprx-vision dropped for h.example: needs raw transport with tls/reality, got raw/none" } },
        { "vless://id@h.example?type=tcp&security=reality&flow=xtls-rprx-vision", {} },
        { "vless://id@h.example?type=ws&security=tls&flow=", {} },
        { "vless://id@h.example?security=tls&allowInsecure=1",
            { "allowInsecure=1 ignored for h.example: removed from Xray core, use pcs/vcn" } },
        { "trojan://pw@[2001:db8::2]?insecure=true&allowInsecure=true",
            { "allowInsecure=true ignored for 2001:db8::2: removed from Xray core, use pcs/vcn",
                "insecure=true ignored for 2001:db8::2: removed from Xray core, use pcs/vcn" } },
        { "vless://id@h.example?security=tls&allowInsecure=0&insecure=false", {} },
        { "ss://YWVzLTI1Ni1nY206cHc@s.example?type=splithttp&mode=fast",
            { R"(xhttp mode "fast" is unknown, using auto)" } },
        // No stream parameters are read from SOCKS links, so nothing to warn about either.
        { "socks://h?allowInsecure=1", {} },
    };
    for (const auto &c : cases) {
        LinkLogCapture log;
        ShareLink::parse(c.link);
        EXPECT_EQ(log.lines, c.warnings) << c.link;
    }
}

TEST(ShareLink, InsecureFlagsNeverTurnOffCertificateChecks)
{
    LinkLogCapture quiet;
    const ordered_json settings
        = compact(ShareLink::parse("vless://id@h?security=tls&allowInsecure=1")->stream().streamSettings());
    EXPECT_EQ(settings.dump(),
        R"({"network":"raw","security":"tls","rawSettings":{"header":{"type":"none"}},"tlsSettings":{"serverName":"h","fingerprint":"firefox"}})");
}

TEST(ShareLink, GivesServerHostAndPort)
{
    struct Case
    {
        std::string link;
        std::string host;
        int port;
    };
    const Case cases[] = {
        { "vless://id@Example.COM:8443?type=ws", "Example.COM", 8443 },
        { "trojan://pw@[::1]", "::1", 443 },
        { "ss://YWVzLTI1Ni1nY206cHc@203.0.113.5:8388", "203.0.113.5", 8388 },
        { "socks://h.example", "h.example", 443 },
        { "vless://", "", 443 },
        { vmessLink(R"({"add": "v.example", "port": "2053"})"), "v.example", 2053 },
        { vmessLink(R"({"port": 80})"), "", 80 },
        { vmessLink(R"({"add": 7, "port": "+99"})"), "7", 99 },
        { vmessLink(R"({"add": "v", "port": "99999999999"})"), "v", 443 },
    };
    for (const auto &c : cases) {
        const auto link = ShareLink::parse(c.link);
        EXPECT_EQ(link->serverHost(), c.host) << c.link;
        EXPECT_EQ(link->port(), c.port) << c.link;
    }
}

TEST(ShareLink, KeepsTheLinkTextAsGiven)
{
    const std::string text = "vless://id@h:1?type=ws#remark";
    EXPECT_EQ(ShareLink::parse(text)->link(), text);
}

} // namespace
} // namespace corvane::links
