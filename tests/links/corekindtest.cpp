// parseCoreVersion against what cores print, and CoreInfo's name and ordering.

#include "links/corekind.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::links {
namespace {

using Kind = CoreInfo::Kind;

// The rows fix what may vary in a version line: blank lines before it, letter case, a leading v
// and text after the numbers. "\n \r\n\tXRAY\t v1.8-beta\n" gives Xray 1.8.0, since a missing
// patch counts as 0. A patch that is present but too large, as in 1.8.9999999, refuses the line
// instead of becoming 0.
TEST(ParseCoreVersion, ReadsTheFirstLineOfWhatCoresPrint)
{
    const struct
    {
        std::string output;
        // Empty when the output must be refused.
        std::optional<CoreInfo> expected;
    } cases[] = {
        // Debian 12's v2ray, "-version" and "version" alike.
        { "V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)\nA unified platform for anti-censorship.\n",
            CoreInfo { Kind::V2Ray, 4, 34, 0 } },
        { "V2Ray 4.34.0 (V2Fly, a community-driven edition of V2Ray.) Custom (go1.19.8 linux/amd64)",
            CoreInfo { Kind::V2Ray, 4, 34, 0 } },
        { "V2Ray 5.16.1 (V2Fly, a community-driven edition of V2Ray.) Custom (go1.22.3 linux/amd64)\n",
            CoreInfo { Kind::V2Ray, 5, 16, 1 } },
        { "Xray 1.8.4 (Xray, Penetrates Everything.) 1d13f7f (go1.21.0 linux/amd64)\r\nA unified platform for "
          "anti-censorship.\r\n",
            CoreInfo { Kind::Xray, 1, 8, 4 } },
        { "Xray 25.3.6 (Xray, Penetrates Everything.) 1b8d5a6 (go1.24.1 linux/amd64)", CoreInfo { Kind::Xray, 25, 3, 6 } },
        { "\n \r\n\tXRAY\t v1.8-beta\n", CoreInfo { Kind::Xray, 1, 8, 0 } },
        { "v2ray 4.36", CoreInfo { Kind::V2Ray, 4, 36, 0 } },
        { "Xray 1.8.4.9", CoreInfo { Kind::Xray, 1, 8, 4 } },
        { "Xray 1.8.", CoreInfo { Kind::Xray, 1, 8, 0 } },
        { "", std::nullopt },
        { "\n\n", std::nullopt },
        { "sing-box version 1.8.0", std::nullopt },
        { "Usage of v2ray:\n  -c value\n", std::nullopt },
        { "V2Ray", std::nullopt },
        { "V2Ray4.34.0", std::nullopt },
        { "V2RayN 4.34.0", std::nullopt },
        { "V2Ray 4", std::nullopt },
        { "V2Ray 4.", std::nullopt },
        { "V2Ray .34.0", std::nullopt },
        { "V2Ray x.34", std::nullopt },
        { "V2Ray 9999999.1.1", std::nullopt },
        { "V2Ray 4.9999999", std::nullopt },
        { "Xray 1.8.9999999", std::nullopt },
        // Only the first line counts: a later version line is not looked for.
        { "warning: something\nXray 1.8.4", std::nullopt },
        // A first line that runs past the first 4 KiB is not read.
        { std::string(5000, ' ') + "V2Ray 4.34.0", std::nullopt },
        { std::string(4080, '\n') + "Xray 1.8.4\n" + std::string(100, 'x'), CoreInfo { Kind::Xray, 1, 8, 4 } },
        { std::string(4090, '\n') + "Xray 1.8.4\n", std::nullopt },
    };
    // The last two rows sit on either side of the 4096-byte limit. 4080 line breaks plus the ten
    // characters of "Xray 1.8.4" end at byte 4090, so the line is read; 4090 plus ten end at 4100,
    // so it is refused.
    for (const auto &c : cases) {
        const std::optional<CoreInfo> parsed = parseCoreVersion(c.output);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.output.substr(0, 80);
        // Dereferencing an empty optional is undefined, so names are compared just when both sides
        // hold a value.
        if (parsed && c.expected) {
            EXPECT_EQ(parsed->name(), c.expected->name()) << c.output.substr(0, 80);
        }
        EXPECT_EQ(parsed, c.expected) << c.output.substr(0, 80);
    }
}

TEST(CoreInfo, NameShowsThePatchOnlyWhenItIsNotZero)
{
    // The extra parentheses stop the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((CoreInfo { Kind::V2Ray, 4, 34, 0 }).name(), "v2ray 4.34");
    EXPECT_EQ((CoreInfo { Kind::V2Ray, 4, 36, 2 }).name(), "v2ray 4.36.2");
    EXPECT_EQ((CoreInfo { Kind::Xray, 1, 8, 4 }).name(), "xray 1.8.4");
    // A zero minor is still printed, unlike a zero patch.
    EXPECT_EQ((CoreInfo { Kind::Xray, 25, 0, 0 }).name(), "xray 25.0");
}

TEST(CoreInfo, AtLeastComparesMajorThenMinorThenPatch)
{
    const CoreInfo core { Kind::V2Ray, 4, 36, 1 };
    // Leaving out the patch asks for no particular one, so 4.36.1 satisfies 4.36.
    EXPECT_TRUE(core.atLeast(4, 36));
    EXPECT_TRUE(core.atLeast(4, 36, 1));
    EXPECT_FALSE(core.atLeast(4, 36, 2));
    EXPECT_FALSE(core.atLeast(4, 37));
    // The major settles it: 4 beats 3, so the two 99s carry no weight.
    EXPECT_TRUE(core.atLeast(3, 99, 99));
    EXPECT_FALSE(core.atLeast(5, 0));
}

} // namespace
} // namespace corvane::links
