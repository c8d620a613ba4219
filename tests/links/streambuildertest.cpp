// StreamBuilder: the "streamSettings" object for each transport and security, with key order,
// defaults, host hints, refusals and warnings.

#include "links/streambuilder.h"
#include "links/linkformaterror.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

namespace corvane::links {
namespace {

using nlohmann::ordered_json;
using test::LinkLogCapture;

// Comparing the written text checks member order as well as values.
void expectSameJson(const ordered_json &actual, const char *expected)
{
    // Parsing the expected text and dumping it again removes its spacing, so the literals below
    // can be spaced for reading. ordered_json keeps members in the order they were written; the
    // plain json type would sort them and hide a wrong order.
    EXPECT_EQ(actual.dump(), ordered_json::parse(expected).dump());
}

// JSON text rather than a parsed value, because httpRequest() pastes it into a larger text. It has
// to match the builder's list character for character, order included.
constexpr const char *userAgents
    = R"(["Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36", "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"])";

struct TransportCase
{
    const char *name;
    // An absent option and an empty one can differ. For kcp, an absent headerType gives the header
    // type "none", while an empty one is kept as "".
    TransportOptions options;
    // A std::string rather than a plain literal because some rows are joined at run time with the
    // result of httpRequest().
    std::string expected;
    // The host that transport() returns as a hint for the server name, or nullopt when the
    // transport offers none.
    std::optional<std::string> hint;
};

class TransportTest : public testing::TestWithParam<TransportCase>
{
};

TEST_P(TransportTest, BuildsSettingsAndHostHint)
{
    const TransportCase &c = GetParam();
    StreamBuilder builder;
    // This call does two things: it returns the hint and fills in the settings read on the next
    // line, so it has to come first. As security() is not called, the expected texts all say
    // "security": "none".
    EXPECT_EQ(builder.transport(c.options), c.hint);
    expectSameJson(builder.streamSettings(), c.expected.c_str());
}

// Both arguments are JSON text, quotes and brackets included, not bare strings. This lets a caller
// pass an array such as ["/x", "/y"] or the empty string "" in the same place. With a path but no
// host, the Host header is expected to be "" rather than an array; with a host but no path, the
// path is ["/"].
std::string httpRequest(const char *paths, const char *hosts)
{
    return std::string(R"({"path": )") + paths + R"(, "headers": {"Host": )" + hosts + R"(, "User-Agent": )"
        + userAgents
        + R"(, "Accept-Encoding": ["gzip, deflate"], "Connection": ["keep-alive"], "Pragma": "no-cache"}, "version": "1.1", "method": "GET"})";
}

// The hint does not simply follow the settings. Given "a.example,b.example", the request lists
// both hosts but the hint is the first one. grpc returns its host as a hint though grpcSettings
// has no place for it, and kcp ignores the host altogether. "tcp" is written as "raw" and
// "splithttp" as "xhttp", which also decides the name of the settings member. Values that were not
// given stay in the object as null, and an extra made of spaces counts as not given.
INSTANTIATE_TEST_SUITE_P(Transports, TransportTest,
    testing::Values(
        TransportCase { "TcpIsRaw", { .network = "tcp", .host = "h.example" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "none"}}})", "h.example" },
        TransportCase { "EmptyNetworkIsRaw", { .network = "" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "none"}}})", std::nullopt },
        TransportCase { "HttpHeaderWithoutHostOrPath",
            { .network = "raw", .headerType = "http", .host = "", .path = "" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "http", "request": null}}})",
            std::nullopt },
        TransportCase { "HttpHeaderWithTwoHosts",
            { .network = "tcp", .headerType = "http", .host = "a.example,b.example", .path = "/x,/y" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "http", "request": )"
                + httpRequest(R"(["/x", "/y"])", R"(["a.example", "b.example"])") + "}}}",
            "a.example" },
        TransportCase { "HttpHeaderWithOnlyPath", { .network = "tcp", .headerType = "http", .path = "/p" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "http", "request": )"
                + httpRequest(R"(["/p"])", R"("")") + "}}}",
            std::nullopt },
        TransportCase { "HttpHeaderWithOnlyHost", { .network = "tcp", .headerType = "http", .host = "h" },
            R"({"network": "raw", "security": "none", "rawSettings": {"header": {"type": "http", "request": )"
                + httpRequest(R"(["/"])", R"(["h"])") + "}}}",
            "h" },
        TransportCase { "KcpDefaults", { .network = "kcp", .host = "ignored" },
            R"({"network": "kcp", "security": "none", "kcpSettings": {"mtu": 1350, "tti": 50, "uplinkCapacity": 12, "downlinkCapacity": 100, "congestion": false, "readBufferSize": 1, "writeBufferSize": 1, "header": {"type": "none"}, "seed": null}})",
            std::nullopt },
        TransportCase { "KcpHeaderAndSeed", { .network = "kcp", .headerType = "", .seed = "s33d" },
            R"({"network": "kcp", "security": "none", "kcpSettings": {"mtu": 1350, "tti": 50, "uplinkCapacity": 12, "downlinkCapacity": 100, "congestion": false, "readBufferSize": 1, "writeBufferSize": 1, "header": {"type": ""}, "seed": "s33d"}})",
            std::nullopt },
        TransportCase { "WebSocketDefaults", { .network = "ws" },
            R"({"network": "ws", "security": "none", "wsSettings": {"path": "/", "host": null}})", std::nullopt },
        TransportCase { "WebSocket", { .network = "ws", .host = "cdn.example", .path = "/ws?ed=2048" },
            R"({"network": "ws", "security": "none", "wsSettings": {"path": "/ws?ed=2048", "host": "cdn.example"}})",
            "cdn.example" },
        TransportCase { "HttpUpgrade", { .network = "httpupgrade", .host = "u.example", .path = "" },
            R"({"network": "httpupgrade", "security": "none", "httpupgradeSettings": {"path": "/", "host": "u.example"}})",
            "u.example" },
        TransportCase { "SplitHttpIsXhttp", { .network = "splithttp", .mode = "stream-one", .extra = "  " },
            R"({"network": "xhttp", "security": "none", "xhttpSettings": {"path": "/", "host": null, "mode": "stream-one", "extra": null}})",
            std::nullopt },
        TransportCase { "XhttpExtraKeptAsGiven",
            { .network = "xhttp", .host = "x.example", .extra = R"({"z": 1, "a": {"b": null}, "l": []})" },
            R"({"network": "xhttp", "security": "none", "xhttpSettings": {"path": "/", "host": "x.example", "mode": "auto", "extra": {"z": 1, "a": {"b": null}, "l": []}}})",
            "x.example" },
        TransportCase { "GrpcMulti", { .network = "grpc", .host = "g.example", .mode = "multi", .serviceName = "svc" },
            R"({"network": "grpc", "security": "none", "grpcSettings": {"serviceName": "svc", "multiMode": true}})",
            "g.example" },
        TransportCase { "GrpcOtherModeAndNoService", { .network = "grpc", .mode = "gun" },
            R"({"network": "grpc", "security": "none", "grpcSettings": {"serviceName": "", "multiMode": false}})",
            std::nullopt }),
    [](const testing::TestParamInfo<TransportCase> &info) { return info.param.name; });

struct SecurityCase
{
    const char *name;
    // Options that do not belong to the chosen mode are filled with "ignored" in some rows, so a
    // leak into the output shows up in the compared text.
    SecurityOptions options;
    const char *expected;
};

class SecurityTest : public testing::TestWithParam<SecurityCase>
{
};

TEST_P(SecurityTest, BuildsSettings)
{
    // Without a call to transport(), the network stays at its initial "raw" and no rawSettings
    // member is written, which keeps these texts down to the security part.
    StreamBuilder builder;
    builder.security(GetParam().options);
    expectSameJson(builder.streamSettings(), GetParam().expected);
}

// Empty values are not treated alike. For tls, an empty serverName is kept as "" and an absent one
// becomes null, while an empty alpn, ech or certificate option becomes null. An absent or empty
// fingerprint falls back to "firefox". For reality, an absent publicKey or shortId becomes "", but
// an absent spiderX or mldsa65Verify becomes null. The alpn list is split at commas without
// trimming, so "h2, http/1.1" gives "h2" and " http/1.1" with its leading space.
INSTANTIATE_TEST_SUITE_P(Securities, SecurityTest,
    testing::Values(
        SecurityCase { "AbsentIsNone", { .serverName = "ignored" }, R"({"network": "raw", "security": "none"})" },
        SecurityCase { "EmptyIsNone", { .security = "", .alpn = "h2" }, R"({"network": "raw", "security": "none"})" },
        SecurityCase { "TlsDefaults", { .security = "tls", .serverName = "" },
            R"({"network": "raw", "security": "tls", "tlsSettings": {"serverName": "", "fingerprint": "firefox", "alpn": null, "echConfigList": null, "pinnedPeerCertSha256": null, "verifyPeerCertByName": null}})" },
        SecurityCase { "TlsFull",
            { .security = "tls",
                .alpn = "h2, http/1.1",
                .fingerprint = "chrome",
                .serverName = "s.example",
                .publicKey = "ignored",
                .shortId = "ignored",
                .ech = "ECHCONFIG",
                .pinnedCertSha256 = "ab:cd",
                .verifyCertByName = "v.example",
                .mldsa65Verify = "ignored" },
            R"({"network": "raw", "security": "tls", "tlsSettings": {"serverName": "s.example", "fingerprint": "chrome", "alpn": ["h2", " http/1.1"], "echConfigList": "ECHCONFIG", "pinnedPeerCertSha256": "ab:cd", "verifyPeerCertByName": "v.example"}})" },
        SecurityCase { "TlsEmptyOptionalsAreNull",
            { .security = "tls",
                .alpn = "",
                .fingerprint = "",
                .ech = "",
                .pinnedCertSha256 = "",
                .verifyCertByName = "" },
            R"({"network": "raw", "security": "tls", "tlsSettings": {"serverName": null, "fingerprint": "firefox", "alpn": null, "echConfigList": null, "pinnedPeerCertSha256": null, "verifyPeerCertByName": null}})" },
        SecurityCase { "RealityWithoutKeys", { .security = "reality", .alpn = "h2", .serverName = "r.example" },
            R"({"network": "raw", "security": "reality", "realitySettings": {"serverName": "r.example", "fingerprint": "firefox", "publicKey": "", "shortId": "", "spiderX": null, "mldsa65Verify": null}})" },
        SecurityCase { "RealityFull",
            { .security = "reality",
                .fingerprint = "safari",
                .serverName = "r.example",
                .publicKey = "",
                .shortId = "0a",
                .spiderX = "/s",
                .ech = "ignored",
                .mldsa65Verify = "MLDSA" },
            R"({"network": "raw", "security": "reality", "realitySettings": {"serverName": "r.example", "fingerprint": "safari", "publicKey": "", "shortId": "0a", "spiderX": "/s", "mldsa65Verify": "MLDSA"}})" }),
    [](const testing::TestParamInfo<SecurityCase> &info) { return info.param.name; });

TEST(StreamBuilder, TransportThenSecurityKeepsKeyOrder)
{
    StreamBuilder builder;
    // transport() runs before security(), the order in which the key list below is expected:
    // wsSettings, then tlsSettings.
    builder.transport({ .network = "ws", .path = "/a" });
    builder.security({ .security = "tls", .serverName = "s" });
    EXPECT_EQ(builder.network(), "ws");
    EXPECT_EQ(builder.securityMode(), "tls");
    std::vector<std::string> keys;
    // begin() and end() come from two separate calls, so streamSettings() must return a reference
    // to the same object; iterators into two copies could not be compared.
    for (auto it = builder.streamSettings().begin(); it != builder.streamSettings().end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "network", "security", "wsSettings", "tlsSettings" }));
}

TEST(StreamBuilder, RefusesRemovedAndUnknownTransportsAndSecurities)
{
    struct Case
    {
        TransportOptions transport;
        // Left as {} in the rows where transport() is expected to throw, since security() is then
        // not reached.
        SecurityOptions security;
        std::string message;
        std::string source;
    };
    // Names are matched with their case, so "WS", "Tcp" and "TLS" are refused. "[1, 2]" and
    // "\"text\"" are valid JSON and fail just for not being objects. The last two rows use a valid
    // network so that the error has to come from security().
    const Case cases[] = {
        { { .network = "h2" }, {}, R"(Transport "h2" was removed from Xray core)", "h2" },
        { { .network = "http" }, {}, R"(Transport "http" was removed from Xray core)", "http" },
        { { .network = "quic" }, {}, R"(Transport "quic" was removed from Xray core)", "quic" },
        { { .network = "WS" }, {}, "Unsupported transport", "WS" },
        { { .network = "Tcp" }, {}, "Unsupported transport", "Tcp" },
        { { .network = "xhttp", .extra = "[1, 2]" }, {}, "XHTTP extra is not a JSON object", "[1, 2]" },
        { { .network = "xhttp", .extra = "\"text\"" }, {}, "XHTTP extra is not a JSON object", "\"text\"" },
        { { .network = "tcp" }, { .security = "xtls" }, "Unsupported security", "xtls" },
        { { .network = "tcp" }, { .security = "TLS" }, "Unsupported security", "TLS" },
    };
    for (const auto &c : cases) {
        // A fresh builder for each row keeps settings written by one case out of the next.
        StreamBuilder builder;
        try {
            builder.transport(c.transport);
            builder.security(c.security);
            // ADD_FAILURE() records the failure and lets the loop go on; FAIL() would return and
            // skip the remaining rows.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const LinkFormatError &error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.source(), c.source);
        }
    }
}

TEST(StreamBuilder, InvalidExtraCarriesTheReadersDescription)
{
    StreamBuilder builder;
    try {
        builder.transport({ .network = "xhttp", .extra = "{bad" });
        FAIL() << "no error";
    } catch (const LinkFormatError &error) {
        // The text after the first colon is nlohmann/json's description without its leading
        // "[json.exception...]" tag. The column and the "last read" part depend on the input: the
        // reader stops at the b, the second character of "{bad".
        EXPECT_EQ(error.message(),
            "XHTTP extra is not valid JSON: parse error at line 1, column 2: syntax error while parsing object "
            "key - invalid literal; last read: '{b'; expected string literal");
        EXPECT_EQ(error.source(), "{bad");
    }
}

TEST(StreamBuilder, RefusesExtraNestedTooDeep)
{
    // The brackets are balanced and the whole extra is an object, so depth is the one reason to
    // refuse it: 100 arrays inside the outer object make 101 levels.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    StreamBuilder builder;
    EXPECT_THROW(builder.transport({ .network = "xhttp", .extra = "{\"a\": " + deep + "}" }), LinkFormatError);
}

TEST(StreamBuilder, UnknownXhttpModeWarnsAndFallsBackToAuto)
{
    const struct
    {
        // Absent and empty both mean auto without a warning; a warning is expected just for a
        // non-empty mode that is not recognised. "Packet-Up" fails on its capitals, and "multi" is
        // a mode that grpc accepts but xhttp does not.
        std::optional<std::string> mode;
        const char *expected;
        std::vector<std::string> warnings;
    } cases[] = {
        { std::nullopt, "auto", {} },
        { "", "auto", {} },
        { "packet-up", "packet-up", {} },
        { "stream-up", "stream-up", {} },
        { "Packet-Up", "auto", { R"(xhttp mode "Packet-Up" is unknown, using auto)" } },
        { "multi", "auto", { R"(xhttp mode "multi" is unknown, using auto)" } },
    };
    for (const auto &c : cases) {
        // Created before transport() runs, because the warning is logged during that call. A new
        // capture for each row starts with an empty list and puts the previous hook back at the
        // end of the pass.
        LinkLogCapture log;
        StreamBuilder builder;
        builder.transport({ .network = "xhttp", .mode = c.mode });
        EXPECT_EQ(builder.streamSettings()["xhttpSettings"]["mode"], c.expected);
        // Compares the full list, so a stray warning on a valid mode fails the row just as a
        // missing one does.
        EXPECT_EQ(log.lines, c.warnings);
    }
}

} // namespace
} // namespace corvane::links
