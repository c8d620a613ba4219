// Every way a link is refused: the message, the source it names, and the text form users see.

#include "links/linkformaterror.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

namespace corvane::links {
namespace {

using test::vmessLink;

struct ErrorCase
{
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // hold just letters, digits and underscores.
    const char *name;
    std::string link;
    // Compared in full with error.message(), so a reworded message in the parser has to be changed
    // here as well.
    std::string message;
    std::string source; // "=" stands for the link itself
};

class ParseErrorTest : public testing::TestWithParam<ErrorCase>
{
};

// Passes when parse() throws a LinkFormatError with the expected message and source. An exception
// of another type is not caught here and makes googletest fail the case.
TEST_P(ParseErrorTest, NamesMessageAndSource)
{
    const ErrorCase &c = GetParam();
    // Takes over the log hook until the test body ends, so warnings logged on the way to the
    // refusal are swallowed; the collected lines are not checked.
    test::LinkLogCapture quiet;
    try {
        ShareLink::parse(c.link);
        // FAIL() also returns from the test body, so a link that parses is reported once, with its
        // text.
        FAIL() << "parsed: " << c.link;
    } catch (const LinkFormatError &error) {
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.source(), c.source == "=" ? c.link : c.source);
    }
}


// Several rows sit on a boundary or show which check comes first. Port 65536 is one above the
// largest valid port. The payload "e30xx" has five characters, and a base64 length of 4n+1 leaves
// too few bits for a byte. In "?type=&security=xtls" the empty type passes as raw, so the refusal
// comes from the security. The extra rows name the percent-decoded value: %5B1%5D is reported as
// [1]. The longer JSON messages contain nlohmann/json's own wording, so a library upgrade can
// change them.
INSTANTIATE_TEST_SUITE_P(Links, ParseErrorTest,
    testing::Values(ErrorCase { "OtherScheme", "http://example.com", "Unsupported link scheme", "http" },
        ErrorCase { "SchemeLowerCasedInSource", "HY2://x@h", "Unsupported link scheme", "hy2" },
        ErrorCase { "NoSchemeSeparator", "Just Some TEXT", "Unsupported link scheme", "just some text" },
        ErrorCase { "EmptyText", "", "Unsupported link scheme", "" },
        ErrorCase { "LeadingSpaceIsNotTrimmed", " vless://id@h", "Unsupported link scheme", " vless" },
        ErrorCase { "CapitalVless", "VLESS://id@h:443", "Not a vless link", "=" },
        ErrorCase { "CapitalTrojan", "Trojan://pw@h", "Not a trojan link", "=" },
        ErrorCase { "CapitalShadowsocks", "SS://YWVzLTI1Ni1nY206cHc@h", "Not a ss link", "=" },
        ErrorCase { "CapitalSocks", "SOCKS://h:1080", "Not a socks link", "=" },
        ErrorCase { "CapitalVmess", "VMess://e30", "Not a vmess link", "=" },
        ErrorCase { "NonNumericPort", "vless://id@h:44x3", "Malformed vless link", "=" },
        ErrorCase { "PortOutOfRange", "trojan://pw@h:65536", "Malformed trojan link", "=" },
        ErrorCase { "UnclosedIpv6", "vless://id@[2001:db8::1:443", "Malformed vless link", "=" },
        ErrorCase { "BrokenIpv6", "socks://[2001:db8:::1]:1080", "Malformed socks link", "=" },
        ErrorCase { "SpaceInHost", "ss://YWVzLTI1Ni1nY206cHc@my host:1", "Malformed ss link", "=" },
        ErrorCase { "AtSignInUserInfo", "trojan://p@ss@h:443", "Malformed trojan link", "=" },
        ErrorCase { "BadEscapeInUserInfo", "vless://id%zz@h", "Malformed vless link", "=" },
        ErrorCase { "InvalidUtf8InQuery", "vless://id@h?sni=\xFF", "Malformed vless link", "=" },
        ErrorCase { "VmessNotBase64", "vmess://not base64!", "Unreadable vmess payload", "=" },
        ErrorCase { "VmessLengthOneModFour", "vmess://e30xx", "Unreadable vmess payload", "=" },
        ErrorCase { "VmessNotJson", vmessLink("add=h"), "Unreadable vmess payload", "=" },
        ErrorCase { "VmessNotAnObject", vmessLink(R"(["add", "h"])"), "Unreadable vmess payload", "=" },
        ErrorCase { "VmessNotUtf8", vmessLink("{\"add\": \"\xC3\"}"), "Unreadable vmess payload", "=" },
        ErrorCase { "VmessNestedTooDeep", vmessLink("{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}"),
            "Unreadable vmess payload", "=" },
        ErrorCase {
            "VmessNumberTooLarge", vmessLink(R"({"add": "h", "port": 4431.0e335})"), "Unreadable vmess payload", "=" },
        ErrorCase { "VmessWithRemark", vmessLink(R"({"add": "h"})") + "#name", "Unreadable vmess payload", "=" },
        ErrorCase {
            "VmessUnsupportedSecurity", vmessLink(R"({"add": "h", "tls": "xtls"})"), "Unsupported security", "xtls" },
        ErrorCase { "VmessRemovedTransport", vmessLink(R"({"add": "h", "net": "quic"})"),
            R"(Transport "quic" was removed from Xray core)", "quic" },
        ErrorCase {
            "ShadowsocksUnreadableCredentials", "ss://bm9jb2xvbg@h:8388", "Unreadable shadowsocks credentials", "=" },
        ErrorCase { "ShadowsocksColonFirst", "ss://:pw@h:8388", "Unreadable shadowsocks credentials", "=" },
        ErrorCase { "RemovedTransport", "vless://id@h?type=h2", R"(Transport "h2" was removed from Xray core)", "h2" },
        ErrorCase { "UnsupportedTransport", "trojan://pw@h?type=WS", "Unsupported transport", "WS" },
        ErrorCase { "EmptyTypeIsRawNotAnError", "trojan://pw@h?type=&security=xtls", "Unsupported security", "xtls" },
        ErrorCase {
            "ExtraNotAnObject", "vless://id@h?type=xhttp&extra=%5B1%5D", "XHTTP extra is not a JSON object", "[1]" },
        ErrorCase { "ExtraNotJson", "vless://id@h?type=xhttp&extra=%7Bx",
            "XHTTP extra is not valid JSON: parse error at line 1, column 2: syntax error while parsing object key "
            "- invalid literal; last read: '{x'; expected string literal",
            "{x" },
        ErrorCase { "ExtraNumberTooLarge", "vless://id@h?type=xhttp&extra=%7B%22a%22%3A1e400%7D",
            "XHTTP extra is not valid JSON: number overflow parsing '1e400'", R"({"a":1e400})" },
        ErrorCase { "UnsupportedSecurity", "vless://id@h?security=xtls", "Unsupported security", "xtls" }),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

TEST(LinkFormatError, TextFormIsMessageLineBreakAndSource)
{
    // toString() and what() have to give the same text, so code that catches std::exception shows
    // what users see elsewhere.
    const LinkFormatError error("Unsupported link scheme", "http");
    EXPECT_EQ(error.toString(), "Unsupported link scheme\nhttp");
    EXPECT_STREQ(error.what(), "Unsupported link scheme\nhttp");
}

TEST(LinkFormatError, TextFormShortensLongSources)
{
    // 78 characters is the longest source shown whole.
    const std::string exactly78(78, 'a');
    EXPECT_EQ(LinkFormatError("m", exactly78).toString(), "m\n" + exactly78);

    // 75 + 3 = 78 characters, still within the limit. The "f" added below makes 79, so the text is
    // cut to its first 75 characters plus three dots, which is 78 again.
    const std::string long79 = std::string(75, 'b') + "cde";
    EXPECT_EQ(long79.size(), 78u);
    EXPECT_EQ(LinkFormatError("m", long79 + "f").toString(), "m\n" + std::string(75, 'b') + "...");

    // Characters, not bytes: 78 two-byte letters stay whole, and a cut never splits one.
    std::string cyrillic;
    // Each pass adds one letter of two bytes, giving 78 characters in 156 bytes. A limit counted
    // in bytes would wrongly shorten this text.
    for (int i = 0; i < 78; ++i)
        cyrillic += "\xD0\xB6";
    EXPECT_EQ(LinkFormatError("m", cyrillic).toString(), "m\n" + cyrillic);
    // The added "x" makes 79 characters. The 75 that are kept take 75 * 2 = 150 bytes, hence
    // substr(0, 150).
    EXPECT_EQ(LinkFormatError("m", cyrillic + "x").toString(), "m\n" + cyrillic.substr(0, 150) + "...");
    // The source itself is kept whole.
    EXPECT_EQ(LinkFormatError("m", cyrillic + "x").source(), cyrillic + "x");
}

TEST(LinkFormatError, ReachesTheCallerOfFromLinkUnchanged)
{
    try {
        // A missing port is allowed, so the transport is what gets this link refused. The error
        // must pass through fromLink() with its type, message and source intact.
        XrayProfile::fromLink("vless://id@h?type=quic");
        FAIL() << "compiled";
    } catch (const LinkFormatError &error) {
        EXPECT_EQ(error.toString(), "Transport \"quic\" was removed from Xray core\nquic");
    }
}

} // namespace
} // namespace corvane::links
