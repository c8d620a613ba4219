// Which update addresses the accept button hands to the platform's URL opener: https pages and
// the app stores' own links; everything else stays unopened.
#include "urlcatcher.h"

#include "app/presentation/ads/linkopener.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The name doubles as the suffix of the test's name, so it has to be unique and made of characters
// that googletest accepts there, which rules out spaces and dashes.
struct AddressCase
{
    const char *name;
    const char *address;
    bool opens;
};

// googletest picks this up to describe a parameter. Without it the struct would be printed as raw
// bytes.
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(UpdateAddress, OnlyHttpsAndStoreLinksReachTheOpener)
{
    // The catcher is created before the address is opened, so that an opened address lands in its
    // list.
    rctest::UrlCatcher opener;
    const QString address = QString::fromUtf8(GetParam().address);
    // The check and the opening have to agree, so both are held to the same expected answer.
    EXPECT_EQ(LinkOpener::isUpdateAddress(address), GetParam().opens);
    EXPECT_EQ(LinkOpener::openUpdateAddress(address), GetParam().opens);
    if (GetParam().opens) {
        // This has to be an ASSERT, since first() must not be called on an empty list.
        ASSERT_EQ(opener.urls.size(), 1);
        EXPECT_EQ(opener.urls.first(), QUrl(address));
    } else {
        EXPECT_TRUE(opener.urls.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, UpdateAddress,
    ::testing::Values(AddressCase { "https", "https://store.example/corvane", true },
        AddressCase { "macAppStore", "macappstore://apps.apple.com/app/id1234567890", true },
        AddressCase { "macAppStoreCapitals", "MacAppStore://apps.apple.com/app/id1234567890", true },
        AddressCase { "itmsApps", "itms-apps://itunes.apple.com/app/id1234567890", true },
        AddressCase { "itmsAppsSecure", "itms-appss://apps.apple.com/app/id1234567890", true },
        AddressCase { "windowsStore", "ms-windows-store://pdp/?productid=9NBLGGH4NNS1", true },
        AddressCase { "appStream", "appstream://org.example.Corvane", true },
        AddressCase { "appStreamWithoutSlashes", "appstream:org.example.Corvane", true },
        AddressCase { "googlePlay", "market://details?id=org.example.corvane", true },
        AddressCase { "plainHttp", "http://store.example/corvane", false },
        AddressCase { "httpsWithoutHost", "https:///corvane", false },
        AddressCase { "storeWithoutItem", "macappstore:", false },
        AddressCase { "ftp", "ftp://files.example/corvane.dmg", false },
        AddressCase { "localFile", "file:///Applications/Corvane.app", false },
        AddressCase { "script", "javascript:alert(1)", false },
        AddressCase { "ownDeepLink", "corvane://toggle", false },
        AddressCase { "noScheme", "apps.apple.com/app/id1234567890", false }, AddressCase { "empty", "", false }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
