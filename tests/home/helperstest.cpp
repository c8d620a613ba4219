// The small pieces of logic behind the home screens.

#include "app/blocs/serverselectionstate.h"
#include "app/blocs/vpnstate.h"
#include "app/core/applanguagescope.h"
#include "app/presentation/home/currentserverview.h"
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
    EXPECT_EQ(flagUrl(QString::fromUtf8(c.code), QString::fromUtf8(c.base)).toString(), QString::fromUtf8(c.url));
}

INSTANTIATE_TEST_SUITE_P(Codes, FlagUrls,
    ::testing::Values(FlagCase { "DE", "https://flags.example/1x1", "https://flags.example/1x1/de.svg" },
        FlagCase { " nl ", "qrc:/corvane/flags", "qrc:/corvane/flags/nl.svg" },
        FlagCase { "", "https://flags.example", "" }, FlagCase { "   ", "https://flags.example", "" },
        // A code taken from a server name cannot leave the flag folder.
        FlagCase { "../x", "https://flags.example/f", "https://flags.example/f/..%2Fx.svg" },
        FlagCase { "a?", "https://flags.example", "https://flags.example/a%3F.svg" }));

TEST(FlagBase, EnvironmentOverridesTheBuildSettingAndLosesTrailingSlashes)
{
    qputenv("CORVANE_FLAG_BASE_URL", "http://127.0.0.1:9/flags//");
    EXPECT_EQ(flagBaseUrl(), QStringLiteral("http://127.0.0.1:9/flags"));
    EXPECT_EQ(flagUrl(QStringLiteral("FR")).toString(), QStringLiteral("http://127.0.0.1:9/flags/fr.svg"));
    qunsetenv("CORVANE_FLAG_BASE_URL");
    if (QByteArray(build::flagBaseUrl).trimmed().isEmpty()) {
        EXPECT_EQ(flagBaseUrl(), QStringLiteral("qrc:/corvane/flags"));
    }
}

TEST(FlagBase, BundledFlagsAreInTheResources)
{
    if (!QByteArray(build::flagBaseUrl).trimmed().isEmpty())
        GTEST_SKIP() << "flags come from " << build::flagBaseUrl;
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
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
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
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("corvanetest://host/page?q=1")));
}

TEST(LaunchExternalUrl, TextThatIsNoAddressOpensNothing)
{
    UrlCatcher catcher(QStringLiteral("corvanetest"));
    for (const char *text : { "", "just words", "corvanetest://ho st/", "http://[::1" }) {
        EXPECT_FALSE(test::await(launchExternalUrl(QString::fromUtf8(text)))) << text;
        EXPECT_FALSE(parseExternalUrl(QString::fromUtf8(text)).has_value()) << text;
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(LegalPagesTest, EnglishPagesLiveUnderEn)
{
    const QString site = QString::fromUtf8(build::websiteUrl);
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

Server server(const QString &host, const QString &country, const QString &name)
{
    return Server(QStringLiteral("vless|") + host + QStringLiteral("|443"), std::nullopt, country, name,
        Server::regularCategory, host, QStringLiteral("vless://id@") + host + QStringLiteral(":443"));
}

class CurrentServer : public ::testing::Test
{
protected:
    void SetUp() override { AppLanguageScope::instance().setCurrent(AppLanguage::english); }
    void TearDown() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }

    const Server amsterdam = server(QStringLiteral("a.example"), QStringLiteral("nl"), QStringLiteral("Amsterdam"));
    const Server berlin = server(QStringLiteral("b.example"), QStringLiteral("de"), QStringLiteral("Berlin"));
    const QList<Server> servers { amsterdam, berlin };
};

TEST_F(CurrentServer, FastestWithoutATargetShowsTheEarthAndTheWordFastest)
{
    const auto view = CurrentServerView::of(
        ServerSelectionState(servers, false, std::nullopt, ServerCatalogStatus::ready, std::nullopt));
    EXPECT_FALSE(view.hasServer());
    EXPECT_EQ(view.countryCode(), QString());
    EXPECT_EQ(view.caption(), QStringLiteral("CURRENT SERVER"));
    EXPECT_EQ(view.name(), QStringLiteral("Fastest"));
}

TEST_F(CurrentServer, FastestWithATargetShowsTheTargetUnderTheFastestCaption)
{
    const ServerSelectionState state(servers, false, std::nullopt, ServerCatalogStatus::ready, berlin.id());
    auto view = CurrentServerView::of(state);
    EXPECT_EQ(view.serverId(), berlin.id());
    EXPECT_EQ(view.countryCode(), QStringLiteral("de"));
    EXPECT_EQ(view.caption(), QStringLiteral("FASTEST"));
    EXPECT_EQ(view.name(), QStringLiteral("Berlin"));

    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    view = CurrentServerView::of(state);
    EXPECT_EQ(view.caption(), QStringLiteral("САМЫЙ БЫСТРЫЙ"));
}

TEST_F(CurrentServer, AChosenServerIsShownWhateverFastestDidBefore)
{
    // A stored choice that names no server counts as "Fastest".
    const ServerSelectionState gone(
        servers, false, QStringLiteral("vless|gone|1"), ServerCatalogStatus::ready, std::nullopt);
    EXPECT_FALSE(CurrentServerView::of(gone).hasServer());

    const ServerSelectionState chosen(servers, false, amsterdam.id(), ServerCatalogStatus::ready, berlin.id());
    const auto view = CurrentServerView::of(chosen);
    EXPECT_EQ(view.serverId(), amsterdam.id());
    EXPECT_EQ(view.caption(), QStringLiteral("CURRENT SERVER"));
    EXPECT_EQ(view.name(), QStringLiteral("Amsterdam"));
}

} // namespace

#include "helperstest.moc"
