// Whether the installed version is older than the one the update policy requires.

#include "app/services/update/appversion.h"

#include <gtest/gtest.h>

using corvane::AppVersion;

namespace {

struct VersionCase
{
    const char *installed;
    const char *required;
    bool older;
};

void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << '"' << c.installed << "\" vs \"" << c.required << '"';
}

class VersionComparison : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionComparison, Older)
{
    const VersionCase &c = GetParam();
    EXPECT_EQ(AppVersion::isOlder(QString::fromUtf8(c.installed), QString::fromUtf8(c.required)), c.older);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionComparison,
    ::testing::Values(
        // Numbers compare as numbers, position by position.
        VersionCase { "1.2.3", "1.2.4", true }, VersionCase { "1.10", "1.9.5", false },
        VersionCase { "1.9.5", "1.10", true }, VersionCase { "1.2.3", "1.2.3", false },
        VersionCase { "2.0.0", "1.99.99", false },
        // Missing positions count as 0.
        VersionCase { "2.0", "2.0.0", false }, VersionCase { "2", "2.0.1", true },
        VersionCase { "2.0.0.0", "2", false },
        // Build numbers and pre-release tags are cut off.
        VersionCase { "1.2.3+45", "1.2.3-beta", false }, VersionCase { "1.2.3-rc1", "1.2.4+7", true },
        VersionCase { "1.2.3+99", "1.2.4", true },
        // White space around the text and around pieces is allowed.
        VersionCase { " 1.2.3 ", "1.2.4\n", true }, VersionCase { "1 . 2", "1.3", true },
        // Anything that is not a version is never older.
        VersionCase { "1.2.3", "1.2.x", false }, VersionCase { "1.2.3", "", false },
        VersionCase { "1.2.3", "   ", false }, VersionCase { "1.2.3", "-1.3", false },
        VersionCase { "1.2.3", "+5", false }, VersionCase { "1.2.3", "1..4", false },
        VersionCase { "1.2.3", "2.", false }, VersionCase { "1.2.3", "0x10", false },
        VersionCase { "1.2.3", "99999999999999999999", false }, VersionCase { "1.x", "2.0", false },
        VersionCase { "", "2.0", false },
        // Leading zeros are plain numbers.
        VersionCase { "1.02", "1.10", true }));

} // namespace
