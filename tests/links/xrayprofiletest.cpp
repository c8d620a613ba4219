// XrayProfile: the whole configuration, pruning, the written text and the golden files.
//
// The golden files in tests/fixtures/links hold, for each NAME.link, the exact output of
// `corvane-link compile "$(cat NAME.link)"` in NAME.json. After an intended change of the
// output, regenerate them with that command and review the diff.

#include "links/xrayprofile.h"
#include "links/sharelink.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace corvane::links {
namespace {

using nlohmann::ordered_json;

// The tests go from the pruning of single JSON values with compact(), through the sections
// XrayProfile::toJson() builds, to the text that encode() and fromLink() write. Many comparisons
// use dumped text, since ordered_json keeps insertion order and a moved member should then fail.
// The golden tests take their names from the fixture directory when the suite is set up, so a new
// .link file becomes a test without a code change here. A last test names the link kinds whose
// fixtures must exist.
TEST(Compact, PrunesNullsAndEmptyContainersAtEveryDepth)
{
    // Pruning works from the inside out: in {"z": {"y": {"x": null}}} the loss of x empties y,
    // which empties z. A value with nothing left becomes null itself. Empty strings, false and 0
    // are values and stay.
    const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        { R"(null)", R"(null)" },
        { R"({})", R"(null)" },
        { R"([])", R"(null)" },
        { R"("")", R"("")" },
        { R"(false)", R"(false)" },
        { R"(0)", R"(0)" },
        { R"({"a": null, "b": "", "c": false, "d": 0})", R"({"b": "", "c": false, "d": 0})" },
        { R"({"z": {"y": {"x": null}}, "keep": 1})", R"({"keep": 1})" },
        { R"([null, [], {}, [null], {"a": []}])", R"(null)" },
        { R"([1, null, "x", {}, 2])", R"([1, "x", 2])" },
        { R"({"b": 1, "a": [{"n": null, "m": 2}], "c": {"d": {}}})", R"({"b": 1, "a": [{"m": 2}]})" },
    };
    for (const auto &c : cases) {
        // Compared as text so that member order counts.
        EXPECT_EQ(compact(ordered_json::parse(c.input)).dump(), ordered_json::parse(c.expected).dump()) << c.input;
    }
}

TEST(XrayProfile, TopLevelSectionsInOrder)
{
    // Iterates in insertion order, so the comparisons below check the order of the sections as
    // well as their presence.
    const auto keysOf = [](const ordered_json &object) {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.push_back(it.key());
        return keys;
    };
    const std::shared_ptr<const ShareLink> link = ShareLink::parse("trojan://pw@t.example");
    // Leaving out the second argument means with the API, which adds the last three sections.
    EXPECT_EQ(keysOf(XrayProfile(link).toJson()),
        (std::vector<std::string> { "log", "inbounds", "outbounds", "dns", "routing", "stats", "api", "policy" }));
    EXPECT_EQ(keysOf(XrayProfile(link, false).toJson()),
        (std::vector<std::string> { "log", "inbounds", "outbounds", "dns", "routing" }));
}

TEST(XrayProfile, WithoutApiHasOneInboundAndNoRules)
{
    const ordered_json config = XrayProfile(ShareLink::parse("socks://h:1080"), false).toJson();
    EXPECT_EQ(config["inbounds"].dump(),
        R"([{"tag":"in_proxy","port":10808,"protocol":"socks","listen":"127.0.0.1","settings":{"auth":"noauth","udp":true,"userLevel":8},"sniffing":{"enabled":false}}])");
    EXPECT_EQ(config["routing"].dump(), R"({"domainStrategy":"AsIs"})");
    // Outbound 0 is the proxy built from the link; the fixed outbounds follow it, so their
    // positions count here.
    EXPECT_EQ(config["outbounds"][1].dump(),
        R"({"tag":"direct","protocol":"freedom","streamSettings":{"sockopt":{"domainStrategy":"UseIP"}}})");
    EXPECT_EQ(config["outbounds"][2].dump(), R"({"tag":"blackhole","protocol":"blackhole"})");
    EXPECT_EQ(config["dns"].dump(), R"({"servers":["8.8.8.8","8.8.4.4"]})");
    EXPECT_EQ(config["log"].dump(), R"({"access":"","error":"","loglevel":"error","dnsLog":false})");
}

TEST(XrayProfile, EncodedTextHoldsTheLocalPortsAsPlainIntegers)
{
    // The tunnel engine finds and rewrites these integers when the ports are busy.
    const auto count = [](const std::string &text, const std::string &number) {
        // The non-digits on both sides keep 10808 from being found inside a longer number such as
        // 110808. They must be real characters, so a number at the very start or end of the text
        // would not count.
        const std::regex pattern("[^0-9]" + number + "[^0-9]");
        return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
    };
    const std::string withApi = XrayProfile::fromLink("vless://id@h.example:443?security=tls");
    EXPECT_EQ(count(withApi, "10808"), 1);
    // Exactly two places hold the API port, so code that changes it in the text has to change
    // both.
    EXPECT_EQ(count(withApi, "10085"), 2);
    // The space after the colon and the comma belong to the written form; text without indentation
    // would not match.
    EXPECT_NE(withApi.find("\"port\": 10808,"), std::string::npos);
    EXPECT_NE(withApi.find("\"port\": 10085,"), std::string::npos);

    const std::string withoutApi = XrayProfile(ShareLink::parse("vless://id@h.example:443"), false).encode();
    EXPECT_EQ(count(withoutApi, "10808"), 1);
    EXPECT_EQ(count(withoutApi, "10085"), 0);
}

TEST(XrayProfile, EncodeWritesNonAsciiAsIsAndEscapesControlCharacters)
{
    // The path decodes to a slash, two non-ASCII characters, the control character 0x01, a quote,
    // a backslash and a tab. The first two must come out as UTF-8, the others as JSON escapes.
    const std::string text = XrayProfile::fromLink("vless://id@h?type=ws&path=/%D0%BF%E2%9C%93%01%22%5C%09");
    EXPECT_NE(text.find(R"("path": "/п✓\u0001\"\\\t")"), std::string::npos) << text;
    // These 12 characters fix the indentation of two spaces and "log" as the first section.
    EXPECT_EQ(text.substr(0, 12), "{\n  \"log\": {");
    EXPECT_NE(text.back(), '\n');
}

// The parameter is a fixture's file name without its extension.
class GoldenTest : public testing::TestWithParam<std::string>
{
};

TEST_P(GoldenTest, MatchesTheCheckedInConfiguration)
{
    const std::string base = std::string(CORVANE_LINK_FIXTURES) + "/" + GetParam();
    const std::string link = test::readLink(base + ".link");
    const std::string expected = test::readFile(base + ".json");
    // Stops before the comparison, so that an absent file is reported by name and not as a long
    // difference.
    ASSERT_FALSE(expected.empty()) << "missing " << base << ".json";
    test::LinkLogCapture quiet;
    // encode() ends without a newline, while the checked-in files end with one.
    EXPECT_EQ(XrayProfile::fromLink(link) + "\n", expected);
}

std::vector<std::string> goldenNames()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(CORVANE_LINK_FIXTURES)) {
        if (entry.path().extension() == ".link")
            names.push_back(entry.path().stem().string());
    }
    // The directory is read in no particular order; sorting keeps the order of the tests the same
    // on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "a-b" is shown as
// "a_b". The results must be unique: fixtures "a-b" and "a_b" could not exist side by side.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, GoldenTest, testing::ValuesIn(goldenNames()), [](const testing::TestParamInfo<std::string> &info) {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The golden suite follows the directory, so deleting a fixture would only make its test vanish;
// this test then fails. It wants the bare name: "vless-x" does not stand in for "vless".
TEST(GoldenFixtures, CoverEveryLinkKind)
{
    const auto names = goldenNames();
    for (const char *kind : { "vless", "vmess", "trojan", "shadowsocks", "socks" })
        EXPECT_NE(std::find(names.begin(), names.end(), kind), names.end()) << kind;
}

} // namespace
} // namespace corvane::links
