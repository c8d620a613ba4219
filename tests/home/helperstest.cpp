// The small pieces of logic behind the home screens.

#include "app/blocs/serverselectionstate.h"
#include "app/blocs/vpnstate.h"
#include "app/text/applanguagescope.h"
#include "app/presentation/home/flagurl.h"
#include "app/presentation/home/launchexternalurl.h"
#include "app/presentation/home/legalpages.h"
#include "app/presentation/views/vpnconnectionview.h"
#include "support/eventloop.h"

#include <QDesktopServices>
#include <QFile>

#include <corvane/buildsettings.h>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// One row of the table: a server's country code, the base to put it under and the exact text
// expected back.
struct FlagCase
{
    const char *code;
    const char *base;
    const char *url; // empty: nothing to fetch
};

class FlagUrls : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(FlagUrls, PathIsTheLowerCaseCodeUnderTheBase)
{
    const FlagCase &c = GetParam();
    // Comparing text lets one check cover the rows without a flag too, since an empty QUrl prints
    // as an empty string.
    EXPECT_EQ(flagUrl(QString::fromUtf8(c.code), QString::fromUtf8(c.base)).toString(), QString::fromUtf8(c.url));
}

// The code is trimmed and lower-cased, so " nl " ends in nl.svg, and a code of blanks alone gives
// no URL. Characters with a meaning in URLs are percent-encoded: the slash of "../x" becomes %2F
// and stays within one path segment, and the question mark of "a?" becomes %3F instead of starting
// a query.
INSTANTIATE_TEST_SUITE_P(Codes, FlagUrls,
    ::testing::Values(FlagCase { "DE", "https://flags.example/1x1", "https://flags.example/1x1/de.svg" },
        FlagCase { " nl ", "qrc:/corvane/flags", "qrc:/corvane/flags/nl.svg" },
        FlagCase { "", "https://flags.example", "" }, FlagCase { "   ", "https://flags.example", "" },
        // A code taken from a server name cannot leave the flag folder.
        FlagCase { "../x", "https://flags.example/f", "https://flags.example/f/..%2Fx.svg" },
        FlagCase { "a?", "https://flags.example", "https://flags.example/a%3F.svg" }));

TEST(FlagBase, EnvironmentOverridesTheBuildSettingAndLosesTrailingSlashes)
{
    // Both trailing slashes must go, or the joined flag address would contain an empty path
    // segment.
    qputenv("CORVANE_FLAG_BASE_URL", "http://127.0.0.1:9/flags//");
    EXPECT_EQ(flagBaseUrl(), QStringLiteral("http://127.0.0.1:9/flags"));
    EXPECT_EQ(flagUrl(QStringLiteral("FR")).toString(), QStringLiteral("http://127.0.0.1:9/flags/fr.svg"));
    // The environment belongs to the whole process, so the variable is removed before the fallback
    // is checked and before other tests run. The checks above are EXPECTs, which do not return
    // early and skip this.
    qunsetenv("CORVANE_FLAG_BASE_URL");
    // The bundled folder is the expected base only when the build names none; a setting of blanks
    // counts as none.
    if (QByteArray(build::flagBaseUrl).trimmed().isEmpty()) {
        EXPECT_EQ(flagBaseUrl(), QStringLiteral("qrc:/corvane/flags"));
    }
}

TEST(FlagBase, BundledFlagsAreInTheResources)
{
    if (!QByteArray(build::flagBaseUrl).trimmed().isEmpty())
        GTEST_SKIP() << "flags come from " << build::flagBaseUrl;
    // QFile takes the ":/" form of a resource path, while QML and QUrl use "qrc:/" for the same
    // file.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/corvane/flags/de.svg")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/corvane/flags/ru.svg")));
}

// Records what the platform is asked to open, for one scheme.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(const QString &scheme)
        : scheme_(scheme)
    {
        // Qt calls the handler by its method name, so "open" has to stay a slot of a Q_OBJECT
        // class with a single QUrl parameter.
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    // Handlers are registered for the whole process; leaving this one behind would point Qt at a
    // destroyed object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    QString scheme_;
};

TEST(LaunchExternalUrl, OpensAnAddressThroughThePlatform)
{
    UrlCatcher catcher(QStringLiteral("corvanetest"));
    EXPECT_TRUE(test::await(launchExternalUrl(QStringLiteral("corvanetest://host/page?q=1"))));
    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("corvanetest://host/page?q=1")));
}

TEST(LaunchExternalUrl, TextThatIsNoAddressOpensNothing)
{
    UrlCatcher catcher(QStringLiteral("corvanetest"));
    // In order: no text, words without a scheme, a space inside the host, and an IPv6 bracket that
    // is not closed. The third uses the caught scheme, so opening it would show up in the catcher.
    for (const char *text : { "", "just words", "corvanetest://ho st/", "http://[::1" }) {
        EXPECT_FALSE(test::await(launchExternalUrl(QString::fromUtf8(text)))) << text;
        EXPECT_FALSE(parseExternalUrl(QString::fromUtf8(text)).has_value()) << text;
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(LegalPagesTest, EnglishPagesLiveUnderEn)
{
    const QString site = QString::fromUtf8(build::websiteUrl);
    // True selects the page at the site's root, false the one with /en in front of the same path.
    EXPECT_EQ(LegalPages::privacyPolicyUrl(true), site + QStringLiteral("/privacy-policy"));
    EXPECT_EQ(LegalPages::privacyPolicyUrl(false), site + QStringLiteral("/en/privacy-policy"));
    EXPECT_EQ(LegalPages::termsOfServiceUrl(true), site + QStringLiteral("/terms-of-service"));
    EXPECT_EQ(LegalPages::termsOfServiceUrl(false), site + QStringLiteral("/en/terms-of-service"));
}

TEST(PowerRail, BusyEitherWayIsConnectingElseTheLinkDecides)
{
    struct Case
    {
        VpnLinkState link;
        bool connecting;
        bool disconnecting;
        VpnConnectionView::Rail expected;
    };
    using Rail = VpnConnectionView::Rail;
    // The last row sets the order of precedence: a link that is already up still shows Connecting
    // while a connect is in progress.
    const Case cases[] = {
        { VpnLinkState::disconnected, false, false, Rail::Off },
        { VpnLinkState::connected, false, false, Rail::On },
        { VpnLinkState::disconnected, true, false, Rail::Connecting },
        { VpnLinkState::connected, false, true, Rail::Connecting },
        { VpnLinkState::connected, true, false, Rail::Connecting },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VpnConnectionView::railOf(VpnState(c.link, c.connecting, c.disconnecting)), c.expected)
            << int(c.link) << c.connecting << c.disconnecting;
}

} // namespace

#include "helperstest.moc"
