// adaptForCore: configurations compiled from real share links, and hand-written shapes, fitted to
// v2ray 4.34 / 4.36 and to Xray-core.

#include "links/coreadapter.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::links {
namespace {

using nlohmann::ordered_json;
using Kind = CoreInfo::Kind;

// Checks the three things adaptForCore can do with a configuration: refuse it with a
// CoreUnsupportedError, rewrite it for v2ray with warnings about what was dropped, or hand it back
// unchanged for Xray. Share links are parsed and compiled first, while the hand-written shapes go
// in as plain JSON. Tables hold the cases, and adaptOutcome turns a refusal into a value that the
// loops can compare. The same tables are run against Xray, which must take what v2ray refuses.
// Many results are compared as text; ordered_json keeps the order of members, so a moved member
// fails too.
const CoreInfo v2ray434 { Kind::V2Ray, 4, 34, 0 };
// The patch number is high on purpose: 4.35.9 is still older than 4.36 and must be refused gRPC.
const CoreInfo v2ray435 { Kind::V2Ray, 4, 35, 9 };
const CoreInfo v2ray436 { Kind::V2Ray, 4, 36, 0 };
const CoreInfo xray184 { Kind::Xray, 1, 8, 4 };

// The secret checks below search messages for the first digits of this value, so a change here has
// to be made there as well.
const std::string uuid = "11111111-2222-3333-4444-555555555555";
const std::string pbk = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";

// Takes a link through the real parser and compiler, so the adapter is tested on what they
// produce. The result still has Xray's names, such as rawSettings, which the adapter has to
// translate for v2ray.
ordered_json compiled(const std::string &link)
{
    test::LinkLogCapture quiet;
    return XrayProfile(ShareLink::parse(link)).toJson();
}

std::string ss(const std::string &methodAndPassword, const std::string &rest = "@s.example:8388")
{
    // ss://BASE64(method:password)@host:port; vmessLink gives "vmess://" + the same base64.
    return "ss://" + test::vmessLink(methodAndPassword).substr(8) + rest;
}

// The feature a refusal names, or none when the configuration was taken.
struct Outcome
{
    // Has a value only after a refusal; otherwise the strings below are empty too. All four are
    // copies, because the exception is gone once its handler ends.
    std::optional<std::string> feature;
    std::string core;
    std::string detail;
    std::string what;
};

Outcome adaptOutcome(const ordered_json &config, const CoreInfo &core)
{
    try {
        // The result is dropped, as this call serves to find out whether the configuration is
        // refused. Another type of exception is not caught and fails the test.
        adaptForCore(config, core);
        return {};
    } catch (const CoreUnsupportedError &error) {
        return { error.feature(), error.core(), error.detail(), error.what() };
    }
}

struct RefusedLink
{
    const char *name;
    std::string link;
    CoreInfo core;
    std::string_view feature;
    // What exactly was refused within a wider feature, such as the name of a cipher. Empty when
    // the feature says it all.
    std::string detail = {};
};

// Built at start-up from uuid and pbk, which must stay above it: globals in one file are
// initialised in the order they are defined. The first row must stay first, since the error text
// test takes it by index. That row carries two unsupported features, REALITY and the Vision flow,
// and so fixes which one is reported. The ss2022_chacha row writes its method in capitals and must
// still be recognised.
const RefusedLink refusedLinks[] = {
    // REALITY goes out with no encryption layer on v2ray; it is named before the Vision flow.
    { "reality_vision", "vless://" + uuid + "@h.example:443?type=tcp&security=reality&pbk=" + pbk
            + "&sid=6ba85179e30d4fc2&fp=chrome&sni=www.microsoft.com&flow=xtls-rprx-vision&encryption=none",
        v2ray434, corefeature::reality },
    { "reality_grpc_436", "vless://" + uuid + "@h.example:443?type=grpc&serviceName=g&security=reality&pbk=" + pbk,
        v2ray436, corefeature::reality },
    { "trojan_reality", "trojan://pw@t.example:443?security=reality&pbk=" + pbk + "&sni=www.example.com", v2ray434,
        corefeature::reality },
    { "vision_tls", "vless://" + uuid + "@h.example:443?type=tcp&security=tls&sni=h.example&flow=xtls-rprx-vision",
        v2ray434, corefeature::visionFlow },
    { "vision_udp443", "vless://" + uuid + "@h.example:443?security=tls&flow=xtls-rprx-vision-udp443", v2ray436,
        corefeature::visionFlow },
    { "grpc_434", "vless://" + uuid + "@h.example:443?security=tls&type=grpc&serviceName=svc", v2ray434,
        corefeature::grpcTransport },
    { "grpc_435", test::vmessLink(R"({"add":"v.example","port":"443","id":")" + uuid + R"(","net":"grpc","path":"svc","tls":"tls"})"),
        v2ray435, corefeature::grpcTransport },
    { "httpupgrade", "vless://" + uuid + "@h.example:443?security=tls&type=httpupgrade&host=x.example&path=/u", v2ray436,
        corefeature::httpUpgradeTransport },
    { "xhttp", "vless://" + uuid + "@h.example:443?security=tls&type=xhttp&path=/x&mode=packet-up", v2ray436,
        corefeature::xhttpTransport },
    { "splithttp", "vless://" + uuid + "@h.example:443?type=splithttp&path=/x", v2ray434, corefeature::xhttpTransport },
    { "ss2022", ss("2022-blake3-aes-128-gcm:AAAAAAAAAAAAAAAAAAAAAA=="), v2ray436, corefeature::shadowsocks2022 },
    { "ss2022_chacha", ss("2022-BLAKE3-CHACHA20-POLY1305:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), v2ray434,
        corefeature::shadowsocks2022 },
    { "ss_xchacha", ss("xchacha20-ietf-poly1305:pw"), v2ray434, corefeature::shadowsocksCipher,
        "xchacha20-ietf-poly1305" },
    { "vless_encryption", "vless://" + uuid + "@h.example:443?security=tls&encryption=mlkem768x25519plus.native.0rtt.SECRETKEY",
        v2ray434, corefeature::vlessEncryption },
    { "ech", "vless://" + uuid + "@h.example:443?security=tls&type=ws&ech=AEX%2BDQBBpQAgACB", v2ray434,
        corefeature::encryptedClientHello },
    { "pinned_certificate", "trojan://pw@t.example:443?pcs=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        v2ray434, corefeature::certificatePinning },
    { "certificate_name", "trojan://pw@t.example:443?vcn=other.example", v2ray434, corefeature::certificateNameCheck },
};

TEST(AdaptForCore, RefusesWhatV2RayWouldDropOrReject)
{
    for (const RefusedLink &c : refusedLinks) {
        const Outcome outcome = adaptOutcome(compiled(c.link), c.core);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(outcome.feature) << c.name;
        EXPECT_EQ(*outcome.feature, c.feature) << c.name;
        EXPECT_EQ(outcome.core, c.core.name()) << c.name;
        EXPECT_EQ(outcome.detail, c.detail) << c.name;
        // The message names feature and core and carries nothing of the key's secrets.
        EXPECT_NE(outcome.what.find(std::string(c.feature)), std::string::npos) << outcome.what;
        EXPECT_NE(outcome.what.find(c.core.name()), std::string::npos) << outcome.what;
        // Pieces of the id, the encryption key, the Shadowsocks key and the password. Short pieces
        // also catch a message that quotes just part of a secret, and every row is searched for
        // all of them.
        for (const char *secret : { "11111111-2222", "SECRETKEY", "AAAAAAAA", ":pw" })
            EXPECT_EQ(outcome.what.find(secret), std::string::npos) << outcome.what;
    }
}

TEST(AdaptForCore, ErrorTextNamesFeatureDetailAndCore)
{
    EXPECT_EQ(adaptOutcome(compiled(refusedLinks[0].link), v2ray434).what, "REALITY is not supported by v2ray 4.34");
    // A patch number other than zero is part of the name: 4.34.2 here, but plain 4.34 for the core
    // above, whose patch is 0.
    EXPECT_EQ(adaptOutcome(compiled(ss("rc4-md5:pw")), CoreInfo { Kind::V2Ray, 4, 34, 2 }).what,
        "Shadowsocks cipher \"rc4-md5\" is not supported by v2ray 4.34.2");
}

TEST(AdaptForCore, XrayTakesEveryConfigurationUnchanged)
{
    // The same links that v2ray refuses, now for Xray: no exception, no warning and the same text,
    // so not even the order of members may change.
    for (const RefusedLink &c : refusedLinks) {
        const ordered_json config = compiled(c.link);
        const AdaptResult result = adaptForCore(config, xray184);
        EXPECT_EQ(result.config.dump(), config.dump()) << c.name;
        EXPECT_TRUE(result.warnings.empty()) << c.name;
    }
}

TEST(AdaptForCore, GrpcIsTakenFromV2Ray436WithoutMultiMode)
{
    const std::string link = "vless://" + uuid + "@h.example:443?security=tls&sni=h.example&type=grpc&serviceName=svc";
    // Version 5.0 has a smaller minor number than 4.36 but is newer, so the major number has to be
    // compared first.
    for (const CoreInfo &core : { v2ray436, CoreInfo { Kind::V2Ray, 5, 0, 0 } }) {
        const AdaptResult single = adaptForCore(compiled(link), core);
        // The compiled TLS fingerprint is gone as well, which leaves serverName as the one TLS
        // setting.
        EXPECT_EQ(single.config["outbounds"][0]["streamSettings"].dump(),
            R"({"network":"grpc","security":"tls","grpcSettings":{"serviceName":"svc"},"tlsSettings":{"serverName":"h.example"}})");

        // The link asks for multi mode. The setting is dropped and not refused, so the same
        // grpcSettings remain as for the single mode link.
        const AdaptResult multi = adaptForCore(compiled(link + "&mode=multi"), core);
        EXPECT_EQ(multi.config["outbounds"][0]["streamSettings"]["grpcSettings"].dump(), R"({"serviceName":"svc"})");
        // Counted relative to the first link, because that one can have warnings of its own.
        // Dropping multiMode adds exactly one, at the end of the list.
        EXPECT_EQ(multi.warnings.size(), single.warnings.size() + 1);
        EXPECT_NE(multi.warnings.back().find("multiMode"), std::string::npos);
    }
}

TEST(AdaptForCore, RawBecomesTcpWithItsSettings)
{
    const AdaptResult plain = adaptForCore(compiled("vless://" + uuid + "@h.example:443?security=tls&sni=h.example"), v2ray434);
    // Both the network's name and the settings member change, and the renamed member keeps its
    // place between security and tlsSettings.
    EXPECT_EQ(plain.config["outbounds"][0]["streamSettings"].dump(),
        R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"serverName":"h.example"}})");

    // The HTTP header disguise has the same shape under its old name.
    const ordered_json http = compiled(test::vmessLink(R"({"add":"v.example","port":"80","id":")" + uuid
        + R"(","net":"tcp","type":"http","host":"a.example,b.example","path":"/x"})"));
    const AdaptResult adapted = adaptForCore(http, v2ray434);
    // A reference into the adapted configuration, which has to stay alive for the checks below.
    const ordered_json &stream = adapted.config["outbounds"][0]["streamSettings"];
    EXPECT_EQ(stream["network"], "tcp");
    EXPECT_FALSE(stream.contains("rawSettings"));
    // Compared with the settings of the input, so the whole block must have moved under the new
    // name without loss.
    EXPECT_EQ(stream["tcpSettings"], http["outbounds"][0]["streamSettings"]["rawSettings"]);
    // The link's comma-separated host has become a list of two names.
    EXPECT_EQ(stream["tcpSettings"]["header"]["request"]["headers"]["Host"].dump(), R"(["a.example","b.example"])");
    // This link has no TLS, so there is no fingerprint to drop, and renaming alone gives no
    // warning.
    EXPECT_TRUE(adapted.warnings.empty());
}

TEST(AdaptForCore, WebSocketHostBecomesTheHostHeader)
{
    const ordered_json config = compiled("vless://" + uuid + "@h.example:443?security=tls&type=ws&host=cdn.example&path=/p");
    const AdaptResult result = adaptForCore(config, v2ray434);
    // The separate host member is gone and its value is now the Host entry in headers.
    EXPECT_EQ(result.config["outbounds"][0]["streamSettings"]["wsSettings"].dump(),
        R"({"path":"/p","headers":{"Host":"cdn.example"}})");
    // The host was also the TLS server name, which stays.
    EXPECT_EQ(result.config["outbounds"][0]["streamSettings"]["tlsSettings"]["serverName"], "cdn.example");

    // Given headers are kept; the "host" member wins over any spelling of a Host header, as in Xray.
    ordered_json withHeaders = config;
    // A list of pairs that start with a string becomes a JSON object. Two of its keys are
    // spellings of Host: both must go, X-Token stays, and the new Host with the value cdn.example
    // comes last.
    withHeaders["outbounds"][0]["streamSettings"]["wsSettings"]["headers"]
        = { { "host", "old.example" }, { "X-Token", "t" }, { "HOST", "older.example" } };
    EXPECT_EQ(adaptForCore(withHeaders, v2ray434).config["outbounds"][0]["streamSettings"]["wsSettings"].dump(),
        R"({"path":"/p","headers":{"X-Token":"t","Host":"cdn.example"}})");
}

TEST(AdaptForCore, PlainVmessWsTlsChangesOnlyWhatV2RayNamesDifferently)
{
    const ordered_json config = compiled(test::vmessLink(R"({"v":"2","add":"v.example","port":"443","id":")" + uuid
        + R"(","aid":"0","net":"ws","path":"/p","tls":"tls","sni":"v.example"})"));
    const AdaptResult result = adaptForCore(config, v2ray434);

    // The expected text is the input with just the two allowed edits, so a change anywhere else in
    // the configuration fails the test.
    ordered_json expected = config;
    // A member of the proxy outbound that v2ray does not have; its loss is the one warning checked
    // below.
    expected["outbounds"][0]["streamSettings"]["tlsSettings"].erase("fingerprint");
    // The direct outbound is expected with its domain strategy in settings, the place to which the
    // freedom shapes below move it from the socket options.
    expected["outbounds"][1] = ordered_json::parse(R"({"tag":"direct","protocol":"freedom","settings":{"domainStrategy":"UseIP"}})");
    EXPECT_EQ(result.config.dump(), expected.dump());

    // Moving the domain strategy loses nothing and so gives no warning; only the dropped
    // fingerprint does.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
        R"(outbound "proxy": TLS fingerprint "firefox" dropped, the core sends Go's own ClientHello (v2ray 4.34))");
}

TEST(AdaptForCore, WarningsCarryNoSecrets)
{
    // The secrets sit in different places: an id, two passwords and an mKCP seed. A link added
    // here has to be one that v2ray 4.34 takes, because a refusal would leave the test as an
    // exception.
    const std::string links[] = {
        "vless://" + uuid + "@h.example:443?security=tls&fp=chrome&type=ws&host=c.example",
        "trojan://Secret-Password@t.example:443?fp=safari",
        ss("aes-128-gcm:Secret-Password"),
        test::vmessLink(R"({"add":"v.example","port":"443","id":")" + uuid + R"(","net":"kcp","path":"Secret-Seed","tls":"tls"})"),
    };
    for (const std::string &link : links) {
        // The warnings are a direct member of the returned temporary, so the loop's reference
        // keeps the whole result alive. Fetching them through a function call would not do so
        // before C++23.
        for (const std::string &warning : adaptForCore(compiled(link), v2ray434).warnings) {
            EXPECT_EQ(warning.find("Secret"), std::string::npos) << warning;
            EXPECT_EQ(warning.find("11111111"), std::string::npos) << warning;
        }
    }
}

// Hand-written configurations: what a link cannot express yet, and shapes our compiler never makes.
struct ShapeCase
{
    // Shown when a case fails, and the key by which shape() finds a row. Names must be unique, as
    // the first match is taken.
    const char *name;
    const char *input;
    // A refused feature, or the expected output (compared as text, so member order counts).
    std::string_view feature;
    // Must be given when the feature is empty, since the test then parses it. Rows that expect a
    // refusal leave it null.
    const char *output = nullptr;
    std::string detail = {};
};

// The first group expects a refusal, the second, after the blank line, an output. Several rows
// form pairs: "quic" is refused while sniffing is on but removed from the list while it is off,
// and an interface "eth0" is refused while an empty one just goes. Likewise minVersion "1.3" is
// refused and "" is dropped. Rule prefixes match in any case, as in "GEOSITE:cn", but
// "full:geoip.example" is an ordinary domain.
const ShapeCase shapeCases[] = {
    { "interface", R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"interface":"eth0"}}}]})",
        corefeature::interfaceBinding },
    { "dialer_proxy", R"({"outbounds":[{"protocol":"trojan","streamSettings":{"sockopt":{"dialerProxy":"chain"}}}]})",
        corefeature::dialerProxy },
    { "geoip_rule", R"({"routing":{"rules":[{"type":"field","ip":["10.0.0.0/8","geoip:private"],"outboundTag":"direct"}]}})",
        corefeature::geoIpRules },
    { "geosite_rule", R"({"routing":{"rules":[{"type":"field","domain":"GEOSITE:cn","outboundTag":"direct"}]}})",
        corefeature::geoSiteRules },
    { "ext_rule", R"({"routing":{"rules":[{"type":"field","source":["ext:my.dat:tag"]}]}})", corefeature::externalRuleFiles },
    { "dns_geosite", R"({"dns":{"servers":[{"address":"1.1.1.1","domains":["geosite:google"]}]}})",
        corefeature::geoSiteRules },
    { "dns_expect_geoip", R"({"dns":{"servers":["8.8.8.8",{"address":"1.1.1.1","expectIPs":["geoip:cn"]}]}})",
        corefeature::geoIpRules },
    { "dns_hosts_geosite", R"({"dns":{"hosts":{"geosite:category-ads":"127.0.0.1"}}})", corefeature::geoSiteRules },
    { "quic_sniffing", R"({"inbounds":[{"sniffing":{"enabled":true,"destOverride":["http","tls","quic"]}}]})",
        corefeature::quicSniffing },
    { "fakedns_sniffing", R"({"inbounds":[{"sniffing":{"enabled":true,"destOverride":["fakedns+others"]}}]})",
        corefeature::fakeDns },
    { "tls_min_version", R"({"outbounds":[{"streamSettings":{"security":"tls","tlsSettings":{"minVersion":"1.3"}}}]})",
        corefeature::tlsSetting, nullptr, "minVersion" },
    { "security_xtls", R"({"outbounds":[{"streamSettings":{"security":"xtls"}}]})", corefeature::streamSecurity, nullptr,
        "xtls" },
    { "transport_meek", R"({"outbounds":[{"streamSettings":{"network":"Meek"}}]})", corefeature::transport, nullptr, "Meek" },
    { "trojan_flow", R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"flow":"xtls-rprx-direct"}]}}]})",
        corefeature::xtlsFlow, nullptr, "xtls-rprx-direct" },
    { "flat_vless_flow", R"({"outbounds":[{"protocol":"vless","settings":{"flow":"xtls-rprx-vision"}}]})",
        corefeature::visionFlow },

    { "sniffing_off_drops_names_the_core_lacks",
        R"({"inbounds":[{"sniffing":{"enabled":false,"destOverride":["http","quic","tls","fakedns"]}}]})", {},
        R"({"inbounds":[{"sniffing":{"enabled":false,"destOverride":["http","tls"]}}]})" },
    { "empty_tls_settings_go", R"({"outbounds":[{"streamSettings":{"security":"TLS","tlsSettings":{"serverName":"a","minVersion":"","echConfigList":null,"alpn":["h2"]}}}]})",
        {}, R"({"outbounds":[{"streamSettings":{"security":"TLS","tlsSettings":{"serverName":"a","alpn":["h2"]}}}]})" },
    { "kept_socket_options",
        R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"mark":255,"tcpFastOpen":true,"tcpKeepAliveIdle":30,"interface":""}}}]})",
        {}, R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"mark":255,"tcpFastOpen":true}}}]})" },
    { "freedom_strategy_moves_into_new_settings",
        R"({"outbounds":[{"tag":"d","protocol":"freedom","streamSettings":{"sockopt":{"domainStrategy":"UseIPv4"}},"mux":{}}]})",
        {}, R"({"outbounds":[{"tag":"d","protocol":"freedom","settings":{"domainStrategy":"UseIPv4"},"mux":{}}]})" },
    { "freedom_keeps_its_own_strategy",
        R"({"outbounds":[{"protocol":"freedom","settings":{"domainStrategy":"AsIs"},"streamSettings":{"sockopt":{"domainStrategy":"UseIP"}}}]})",
        {}, R"({"outbounds":[{"protocol":"freedom","settings":{"domainStrategy":"AsIs"}}]})" },
    { "freedom_strategy_unknown_to_the_core",
        R"({"outbounds":[{"protocol":"freedom","streamSettings":{"sockopt":{"domainStrategy":"ForceIPv6v4"}}}]})", {},
        R"({"outbounds":[{"protocol":"freedom"}]})" },
    { "raw_settings_without_network", R"({"outbounds":[{"streamSettings":{"tcpSettings":{"old":1},"rawSettings":{"header":{"type":"none"}}}}]})",
        {}, R"({"outbounds":[{"streamSettings":{"tcpSettings":{"header":{"type":"none"}}}}]})" },
    { "ws_host_of_another_type", R"({"outbounds":[{"streamSettings":{"network":"ws","wsSettings":{"host":5,"path":"/"}}}]})",
        {}, R"({"outbounds":[{"streamSettings":{"network":"ws","wsSettings":{"path":"/"}}}]})" },
    { "ss_method_any_case", R"({"outbounds":[{"protocol":"shadowsocks","settings":{"servers":[{"method":"AES-128-GCM"}]}}]})",
        {}, R"({"outbounds":[{"protocol":"shadowsocks","settings":{"servers":[{"method":"AES-128-GCM"}]}}]})" },
    { "vless_encryption_none", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"users":[{"encryption":"none","flow":""}]}]}}]})",
        {}, R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"users":[{"encryption":"none","flow":""}]}]}}]})" },
    { "plain_rules", R"({"routing":{"rules":[{"domain":["domain:example.com","full:geoip.example"],"ip":["10.0.0.0/8"]}]}})",
        {}, R"({"routing":{"rules":[{"domain":["domain:example.com","full:geoip.example"],"ip":["10.0.0.0/8"]}]}})" },
};

// Shapes of the wrong type anywhere: taken as they are, without a crash.
const char *const oddShapes[] = {
    R"(null)",
    R"([])",
    R"("text")",
    R"({})",
    R"({"outbounds":{},"inbounds":"x","routing":[],"dns":5})",
    R"({"outbounds":[1,null,"x",[],{}]})",
    R"({"outbounds":[{"protocol":5,"tag":[],"streamSettings":"tcp","settings":null}]})",
    R"({"outbounds":[{"streamSettings":{"network":5,"security":["reality"],"sockopt":[]}}]})",
    R"({"outbounds":[{"streamSettings":{"security":"tls","tlsSettings":[]}}]})",
    R"({"outbounds":[{"streamSettings":{"network":"ws","wsSettings":"x"}}]})",
    R"({"outbounds":[{"streamSettings":{"network":"grpc","grpcSettings":1}}]})",
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"users":"x"},3,{"users":[null,{"flow":7,"encryption":[]}]}]}}]})",
    R"({"outbounds":[{"protocol":"shadowsocks","settings":{"servers":[null,{"method":null},{"method":1}]}}]})",
    R"({"outbounds":[{"protocol":"freedom","settings":"x"}]})",
    R"({"inbounds":[null,{"sniffing":[]},{"sniffing":{"enabled":"yes","destOverride":"quic"}}]})",
    R"({"inbounds":[{"sniffing":{"enabled":"yes","destOverride":["http",5,null]}}]})",
    R"({"routing":{"rules":[null,5,{"ip":5},{"domain":[1,null,[]]}]}})",
    R"({"dns":{"servers":[5,null,{"domains":{}}],"hosts":[]}})",
};

// Returns a row of the static table, so the reference stays valid. An unknown name throws, so a
// misspelt one fails the test that asked for it.
const ShapeCase &shape(std::string_view name)
{
    for (const ShapeCase &c : shapeCases) {
        // Compares the characters and not the pointers, because one side is a string_view.
        if (c.name == name)
            return c;
    }
    throw std::logic_error("no shape " + std::string(name));
}

TEST(AdaptForCore, HandWrittenShapes)
{
    for (const ShapeCase &c : shapeCases) {
        const ordered_json input = ordered_json::parse(c.input);
        // Run once for all rows, so that a refusal can be compared as a value. With 4.36, a row
        // about gRPC would not be refused for its transport.
        const Outcome outcome = adaptOutcome(input, v2ray436);
        if (!c.feature.empty()) {
            ASSERT_TRUE(outcome.feature) << c.name;
            EXPECT_EQ(*outcome.feature, c.feature) << c.name;
            // The detail repeats the value as written: "Meek" keeps its capital letter.
            EXPECT_EQ(outcome.detail, c.detail) << c.name;
        } else {
            EXPECT_FALSE(outcome.feature) << c.name << ": " << outcome.what;
            // After an unexpected refusal the second call would throw as well and end the loop, so
            // the remaining rows would go unchecked.
            if (!outcome.feature) {
                // The expected text is parsed and dumped again, so spacing in the table does not
                // matter while the order of members does.
                EXPECT_EQ(adaptForCore(input, v2ray436).config.dump(), ordered_json::parse(c.output).dump()) << c.name;
            }
        }
        // Applies to both groups: Xray must give back even the shapes that v2ray refuses.
        EXPECT_EQ(adaptForCore(input, xray184).config.dump(), input.dump()) << c.name;
    }
}

TEST(AdaptForCore, DroppedSocketOptionsAreReported)
{
    const AdaptResult result = adaptForCore(ordered_json::parse(shape("kept_socket_options").input), v2ray434);
    // Two options disappear from this shape but one is reported: the empty interface asked for
    // nothing, so it goes silently.
    ASSERT_EQ(result.warnings.size(), 1u);
    // The outbound's name is empty because the shape has no tag.
    EXPECT_EQ(result.warnings[0], R"(outbound "": socket option tcpKeepAliveIdle dropped, the core does not have it (v2ray 4.34))");

    // ForceIPv6v4 is a strategy v2ray does not know, so it is dropped with a warning, whereas
    // UseIPv4 in the shape above it is moved into the settings.
    const AdaptResult unknownStrategy = adaptForCore(ordered_json::parse(shape("freedom_strategy_unknown_to_the_core").input), v2ray434);
    ASSERT_EQ(unknownStrategy.warnings.size(), 1u);
    EXPECT_NE(unknownStrategy.warnings[0].find("domainStrategy"), std::string::npos);
}

TEST(AdaptForCore, OddShapesPassUnchanged)
{
    // Run against v2ray and not Xray, because Xray gives back its input anyway and would not show
    // how the rewriting steps treat wrong types.
    for (const char *text : oddShapes) {
        const ordered_json input = ordered_json::parse(text);
        // Declared out here because the macro runs its statement in a block of its own, and the
        // result is still needed after it.
        AdaptResult result;
        EXPECT_NO_THROW(result = adaptForCore(input, v2ray436)) << text;
        // A value of the wrong type is neither repaired nor taken for the feature it resembles:
        // the list ["reality"] as security is no REALITY, and the plain string "quic" as
        // destOverride is left alone.
        EXPECT_EQ(result.config.dump(), input.dump()) << text;
    }
}

} // namespace
} // namespace corvane::links
