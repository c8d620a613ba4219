// Percent escapes, base64, credentials and query decoding: the pieces every link kind reads
// its text through.

#include "links/textcoding.h"
#include "links/credentials.h"
#include "links/urilink.h"

#include <gtest/gtest.h>

namespace corvane::links {
namespace {

struct DecodeCase
{
    const char *input;
    const char *expected;
};

TEST(PercentDecode, DecodesUtf8AndLeavesBrokenTextAlone)
{
    const DecodeCase cases[] = {
        { "", "" }, { "plain", "plain" }, { "a%20b", "a b" }, { "%2Fpath%2fx", "/path/x" },
        { "p%C3%A4ss", "p\xC3\xA4ss" }, { "a+b", "a+b" }, // no form decoding
        { "%zz", "%zz" }, // non-hex digits: unchanged
        { "ok%20then%zz", "ok%20then%zz" }, // one bad escape keeps the whole text
        { "100%", "100%" }, // cut-off escape
        { "%4", "%4" }, { "%FF", "%FF" }, // not UTF-8 once decoded
        { "%C3", "%C3" }, // truncated sequence
        { "%ED%A0%80", "%ED%A0%80" }, // surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentDecode(c.input), c.expected) << c.input;
    EXPECT_EQ(percentDecode("a%00b"), std::string("a\0b", 3));
}

TEST(Base64, PadsToAMultipleOfFour)
{
    const DecodeCase cases[] = {
        { "", "" },
        { "a", "a===" },
        { "ab", "ab==" },
        { "abc", "abc=" },
        { "abcd", "abcd" },
        { "abcde", "abcde===" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(padBase64(c.input), c.expected) << c.input;
}

TEST(Base64, DecodesBothAlphabetsAndRefusesEverythingElse)
{
    struct Case
    {
        const char *padded;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "", "" }, { "aGVsbG8=", "hello" }, { "aGVsbG8h", "hello!" }, { "aGk=", "hi" },
        { "Pz8/", "???" }, // standard alphabet
        { "Pz8_", "???" }, // URL-safe alphabet
        { "Pj4+", ">>>" }, { "Pj4-", ">>>" }, { "aGk", std::nullopt }, // not padded
        { "a===", std::nullopt }, // what padBase64 makes of a length of 1 mod 4
        { "====", std::nullopt }, { "aG=k", std::nullopt }, // padding inside a group
        { "aGk=aGk=", std::nullopt }, // padding before the end
        { "aGVs bG8=", std::nullopt }, // white space
        { "aGVs\nbG8=", std::nullopt }, { "aGVs*bG8", std::nullopt }, { "/w==", std::nullopt }, // 0xFF is not UTF-8
        { "wMA=", std::nullopt }, // overlong encoding
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeBase64(c.padded), c.expected) << c.padded;
}

TEST(Credentials, ReadsBase64ThenPercentEncodedForms)
{
    using Pair = std::pair<std::string, std::string>;
    struct Case
    {
        const char *userInfo;
        std::optional<Pair> expected;
    };
    const Case cases[] = {
        { "YWVzLTI1Ni1nY206cHc", Pair { "aes-256-gcm", "pw" } }, // base64 without "="
        { "YWVzLTI1Ni1nY206cHc=", Pair { "aes-256-gcm", "pw" } },
        { "Y2hhY2hhOj4-Pz4_Pw", Pair { "chacha", ">>?>??" } }, // URL-safe characters
        { "aes-256-gcm:pw", Pair { "aes-256-gcm", "pw" } }, // plain: base64 fails on ":"
        { "2022-blake3-aes-128-gcm:a%2Bb%3D", Pair { "2022-blake3-aes-128-gcm", "a+b=" } },
        { "user:", Pair { "user", "" } }, { "a:b:c", Pair { "a", "b:c" } }, { ":pw", std::nullopt }, // colon first
        { "OnB3", std::nullopt }, // base64 of ":pw"
        { "nocolon", std::nullopt }, { "%zz:pw", Pair { "%zz", "pw" } }, // bad escape kept as written
    };
    for (const auto &c : cases)
        EXPECT_EQ(Credentials::decode(c.userInfo), c.expected) << c.userInfo;
}

TEST(FirstNonBlank, SkipsAbsentAndEmptyButNotSpaces)
{
    EXPECT_EQ(firstNonBlank({ std::nullopt, "", "b", "c" }), "b");
    EXPECT_EQ(firstNonBlank({ " ", "b" }), " ");
    EXPECT_EQ(firstNonBlank({ std::nullopt, "" }), "");
}

TEST(TrimWhitespace, RemovesUnicodeSpaceAtBothEnds)
{
    EXPECT_EQ(trimWhitespace("  a b \t\n"), "a b");
    EXPECT_EQ(trimWhitespace("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    EXPECT_EQ(trimWhitespace("\xEF\xBB\xBF"), ""); // byte-order mark only
    EXPECT_EQ(trimWhitespace("\xFFx "), "\xFFx"); // stray bytes count as content
}

TEST(DecodeQuery, LastKeyWinsAndValuesDecode)
{
    struct Case
    {
        const char *raw;
        UriLink::Query expected;
    };
    const Case cases[] = {
        { "", {} },
        { "a=1&a=2", { { "a", "2" } } },
        { "&&a=1&", { { "a", "1" } } },
        { "flag&empty=", { { "flag", "" }, { "empty", "" } } },
        { "k=v=w", { { "k", "v=w" } } },
        { "path=%2Fa+b", { { "path", "/a+b" } } },
        { "p=%zz", { { "p", "%zz" } } },
        { "na%6De=x", { { "name", "x" } } },
        { "=v", { { "", "v" } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(UriLink::decodeQuery(c.raw), c.expected) << c.raw;
}

} // namespace
} // namespace corvane::links
