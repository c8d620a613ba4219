// The root and the two home screens over the registry's catalogue, as start-up builds them.

#include "hometestsupport.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/core/applanguagescope.h"
#include "app/core/appearancescope.h"
#include "app/core/serviceregistry.h"
#include "app/data/subscriptionrepository.h"
#include "app/data/vpnrepository.h"
#include "app/presentation/serverpingcubit.h"
#include "app/platform/http/apiclient.h"
#include "app/presentation/home/platformhomeconfig.h"
#include "app/presentation/trafficcubit.h"
#include "app/presentation/viewbridge.h"
#include "app/services/ads/adconfigservice.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/services/update/updateconfigservice.h"
#include "support/eventloop.h"

#include <QTest>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace corvane;

namespace {

const QUrl rootScreen(QStringLiteral("qrc:/qt/qml/Corvane/qml/CorvaneApp.qml"));

class Screens : public ::testing::Test
{
protected:
    Screens()
    {
        services().resetForTests();
        services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
        services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
        services().registerLazySingleton<ApiClient>(
            [] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
        services().registerLazySingleton<LocalDataSource>([this] { return storage.local; });
        services().registerLazySingleton<VpnRepository>(
            [] { return std::make_shared<VpnRepository>(services().get<LocalDataSource>()); });
        services().registerLazySingleton<SubscriptionRepository>([] {
            return std::make_shared<SubscriptionRepository>(
                services().get<LocalDataSource>(), services().get<ApiClient>());
        });
        services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
        services().registerLazySingleton<ServerSelectionBloc>([] {
            return std::make_shared<ServerSelectionBloc>(
                services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
        });
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 1; }); });
        services().registerLazySingleton<TunnelService>([] { return std::make_shared<TunnelService>(); });
        services().registerLazySingleton<TrafficCubit>(
            [] { return std::make_shared<TrafficCubit>(services().get<SubscriptionRepository>()); });
        services().registerLazySingleton<SubscriptionImportService>([] {
            return std::make_shared<SubscriptionImportService>(services().get<SubscriptionRepository>(),
                services().get<ServerSelectionBloc>(), services().get<TrafficCubit>());
        });
        services().registerLazySingleton<RemoteConfigFetcher>([] { return std::make_shared<RemoteConfigFetcher>(); });
        services().registerLazySingleton<AdConfigService>(
            [] { return std::make_shared<AdConfigService>(services().get<RemoteConfigFetcher>()); });
        services().registerLazySingleton<UpdateConfigService>(
            [] { return std::make_shared<UpdateConfigService>(services().get<RemoteConfigFetcher>()); });
        services().registerLazySingleton<PlatformHomeConfig>(
            [] { return std::make_shared<PlatformHomeConfig>(PlatformHomeConfig::desktop()); });
        bloc = services().get<ServerSelectionBloc>();
    }
    ~Screens() override
    {
        AppearanceScope::instance().setTheme(AppThemeId::system);
        AppearanceScope::instance().setTextScale(AppTextScale::normal);
        AppLanguageScope::instance().setCurrent(AppLanguage::system);
        services().resetForTests();
    }

    bool ready() const { return bloc->state().status() == ServerCatalogStatus::ready; }

    hometest::Storage storage;
    std::shared_ptr<ServerSelectionBloc> bloc;
    hometest::Scene scene;
};

TEST_F(Screens, AnEmptyCatalogueAsksForAKey)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return ready() && scene.find("keyEntryScreen") != nullptr; }));
    EXPECT_EQ(scene.find("connectedScreen"), nullptr);
    EXPECT_TRUE(scene.find("privacyFooter")->isVisible());
}

// Built inside the root navigator, the key-entry screen lays out what its items need once they
// know it: the get-a-key button at its full height, the footer uncut.
TEST_F(Screens, TheKeyEntryLayoutFollowsItsItems)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return ready() && scene.find("keyEntryScreen") != nullptr; }));
    QQuickItem *adKey = scene.find("adKeyButton");
    test::spinFor(100);
    EXPECT_TRUE(adKey->isVisible());
    EXPECT_EQ(adKey->height(), 74) << "implicit " << adKey->implicitHeight();
    QQuickItem *footer = scene.find("privacyFooter");
    EXPECT_NEAR(footer->height(), footer->implicitHeight(), 1.0);
}

TEST_F(Screens, AStoredServerShowsTheConnectedScreen)
{
    test::await(services().get<SubscriptionRepository>()->saveManualServer(
        QStringLiteral("vless://11111111-2222-3333-4444-555555555555@a.example:443#nl%3AAmsterdam")));
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("connectedScreen") != nullptr; }));
    EXPECT_EQ(scene.find("keyEntryScreen"), nullptr);
    EXPECT_EQ(scene.find("serverName")->property("text").toString(), QStringLiteral("Fastest"));
    // No quota known: no traffic card.
    EXPECT_FALSE(scene.find("trafficBlock")->isVisible());

    // A reload that keeps servers keeps the screen, with its state.
    QQuickItem *screen = scene.find("connectedScreen");
    test::await(bloc->handle(ServerListExternalRefreshStarted {}));
    EXPECT_EQ(scene.find("connectedScreen"), screen);
    EXPECT_FALSE(scene.find("homeLoadingIndicator")->isVisible());
}

TEST_F(Screens, AChangeOfThemeClearsTypedText)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("keyEntryScreen") != nullptr; }));
    scene.find("keyInput")->setProperty("text", QStringLiteral("vless://typed"));

    AppearanceScope::instance().setTheme(AppThemeId::terra);
    ASSERT_TRUE(test::spinUntil([this] {
        QQuickItem *input = scene.find("keyInput");
        return input != nullptr && input->property("text").toString().isEmpty();
    }));
    EXPECT_EQ(scene.find("navigator")->property("depth").toInt(), 1);
}

TEST_F(Screens, ALanguageOrTextScaleChangeKeepsTypedTextAndChangesTextsInPlace)
{
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("keyEntryScreen") != nullptr; }));
    QQuickItem *screen = scene.find("keyEntryScreen");
    QQuickItem *input = scene.find("keyInput");
    input->forceActiveFocus();
    scene.type("vless://typed");
    QQuickItem *footer = scene.find("privacyFooter");
    EXPECT_TRUE(footer->property("text").toString().startsWith(QStringLiteral("We don't store")));
    const double englishSize = input->property("font").value<QFont>().pixelSize();

    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    AppearanceScope::instance().setTextScale(AppTextScale::large);
    test::spinFor(100);
    // The same screen, with what was typed, in the other language and the larger text.
    EXPECT_EQ(scene.find("keyEntryScreen"), screen);
    EXPECT_EQ(scene.find("keyInput")->property("text").toString(), QStringLiteral("vless://typed"));
    EXPECT_TRUE(footer->property("text").toString().startsWith(QStringLiteral("Мы не храним")));
    EXPECT_GT(input->property("font").value<QFont>().pixelSize(), englishSize);
    EXPECT_FALSE(ViewHealth::instance()->broken()) << ViewHealth::instance()->missing().join(u',').toStdString();
}

TEST_F(Screens, AViewWhoseServiceIsMissingGivesTheErrorPage)
{
    // Start-up registered nothing but the navigator.
    services().resetForTests();
    services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    QQuickItem *page = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (page = scene.find("startupErrorPage")) != nullptr; }));
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(scene.find("navigator")->isVisible());
    EXPECT_TRUE(ViewHealth::instance()->broken());
    EXPECT_FALSE(scene.find("startupErrorTitle")->property("text").toString().isEmpty());
}

TEST_F(Screens, DialogsCloseOnRequestAsDismissed)
{
    QTemporaryDir dir;
    const QString dialog = dir.filePath(QStringLiteral("Dialog.qml"));
    QFile file(dialog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport QtQuick.Controls\n"
               "Popup { objectName: \"testDialog\"; signal finished(var result); width: 100; height: 100\n"
               "  onClosed: finished(null) }\n");
    file.close();

    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    auto navigator = services().get<AppNavigator>();
    ASSERT_TRUE(navigator->attached());
    std::optional<QVariant> first;
    std::optional<QVariant> second;
    auto wait = [](QCoro::Task<QVariant> task, std::optional<QVariant> *into) -> QCoro::Task<> {
        *into = co_await std::move(task);
    };
    auto a = wait(navigator->showModal(QUrl::fromLocalFile(dialog)), &first);
    auto b = wait(navigator->showModal(QUrl::fromLocalFile(dialog)), &second);
    ASSERT_EQ(navigator->openModalCount(), 2);

    navigator->closeModals();
    ASSERT_TRUE(test::spinUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_FALSE(first->isValid() && !first->isNull());
    EXPECT_FALSE(second->isValid() && !second->isNull());
    EXPECT_EQ(navigator->openModalCount(), 0);
}

} // namespace
