// The home page and the root gate follow the selection state of the registry's bloc.

#include "catalogtestsupport.h"
#include "support/eventloop.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/presentation/serverpingcubit.h"
#include "app/presentation/viewbridge.h"
#include "app/services/navigation/appnavigator.h"
#include "base/serviceregistry.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;

namespace {

const QUrl homePage(QStringLiteral("qrc:/qt/qml/Corvane/qml/HomePage.qml"));
const QUrl appGate(QStringLiteral("qrc:/qt/qml/Corvane/qml/AppGate.qml"));

// Shows the real QML pages over a registry filled anew for each test. The tests send events to the
// bloc and then look up items of the page by object name.
class HomeScreens : public ::testing::Test
{
protected:
    // The catalogue's registry rows as start-up makes them, over a settings file of the test.
    HomeScreens()
    {
        services().resetForTests();
        services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
        services().registerLazySingleton<ApiClient>(
            [] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
        // Hands out the fixture's own data source, so the test and the blocs work on one settings
        // file.
        services().registerLazySingleton<LocalDataSource>([this] { return storage.local; });
        services().registerLazySingleton<SubscriptionRepository>([] {
            return std::make_shared<SubscriptionRepository>(
                services().get<LocalDataSource>(), services().get<ApiClient>());
        });
        services().registerLazySingleton<ServerSelectionBloc>([] {
            return std::make_shared<ServerSelectionBloc>(
                services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
        });
        // What the catalogue's view needs besides the bloc.
        services().registerLazySingleton<AppNavigator>([] { return std::make_shared<AppNavigator>(); });
        services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
        // The probe completes with 1 and opens no connection.
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 1; }); });
        // The tests act on these objects and expect the page to follow, so both must be the ones
        // the registry gives the page.
        repository = services().get<SubscriptionRepository>();
        bloc = services().get<ServerSelectionBloc>();
        // The home screens are in folders of the module and reach each other through it.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~HomeScreens() override
    {
        // Runs before any member is destroyed, so the registry lets go of its rows while the
        // storage still exists. The view health object is shared between tests and is reset for
        // the same reason as the registry: nothing may carry over.
        services().resetForTests();
        ViewHealth::instance()->reset();
    }

    // Loads a page of the module; fails the test when it has errors.
    QQuickItem *show(const QUrl &page)
    {
        view.setSource(page);
        QStringList errors;
        for (const QQmlError &error : view.errors())
            errors.append(error.toString());
        // An ASSERT cannot be used in a function that returns a value. The callers assert on the
        // returned root instead, which is null when the page could not be loaded.
        EXPECT_EQ(view.status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
        return view.rootObject();
    }
    bool visible(const char *objectName) const
    {
        // A missing item fails the test and also reads as hidden; without the first check a
        // misspelt name would satisfy an EXPECT_FALSE. An item inside a hidden parent counts as
        // hidden too.
        const auto *item = view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(objectName));
        EXPECT_NE(item, nullptr) << objectName;
        return item != nullptr && item->isVisible();
    }
    // Saves through the repository and sends the bloc no event. The bloc has to learn of the
    // server by itself, and the wait lasts until it has.
    void storeOneServer()
    {
        test::await(repository->saveManualServer(vless(QStringLiteral("a.example"))));
        test::spinUntil([this] { return !bloc->state().servers().isEmpty(); });
    }

    // The order matters at the end: the view is declared last and so destroyed first, before the
    // bloc, the repository and the storage folder.
    Storage storage;
    std::shared_ptr<SubscriptionRepository> repository;
    std::shared_ptr<ServerSelectionBloc> bloc;
    QQuickView view;
};

} // namespace

// Takes one page through the states in order: not loaded, loading with nothing to show, loaded and
// empty, loaded with one server, and loading again over a kept list.
TEST_F(HomeScreens, ProgressUntilTheCatalogueHasLoaded)
{
    ASSERT_NE(show(homePage), nullptr);
    EXPECT_TRUE(visible("homeLoadingIndicator"));
    EXPECT_FALSE(visible("homeContent"));

    // Loading with nothing to show yet: still the indicator.
    test::await(bloc->handle(ServerListExternalRefreshStarted {}));
    EXPECT_TRUE(visible("homeLoadingIndicator"));

    test::await(bloc->handle(ServerSelectionLoaded {}));
    EXPECT_FALSE(visible("homeLoadingIndicator"));
    EXPECT_TRUE(visible("homeContent"));
    EXPECT_TRUE(
        view.rootObject()->findChild<QQuickItem *>(QStringLiteral("homeContent"))->property("showsKeyEntry").toBool());

    storeOneServer();
    EXPECT_FALSE(
        view.rootObject()->findChild<QQuickItem *>(QStringLiteral("homeContent"))->property("showsKeyEntry").toBool());

    // A reload that keeps servers leaves the screen in place.
    test::await(bloc->handle(ServerListExternalRefreshStarted {}));
    // Shows that the bloc really is loading here; otherwise the two checks below would say nothing
    // about a reload.
    EXPECT_EQ(bloc->state().status(), ServerCatalogStatus::loading);
    EXPECT_FALSE(visible("homeLoadingIndicator"));
    EXPECT_TRUE(visible("homeContent"));
}

TEST_F(HomeScreens, TheGateStartsTheCatalogue)
{
    // The test sends no event, so a move from initial to ready can only come from loading the
    // gate.
    ASSERT_EQ(bloc->state().status(), ServerCatalogStatus::initial);
    ASSERT_NE(show(appGate), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return bloc->state().status() == ServerCatalogStatus::ready; }));
    EXPECT_TRUE(visible("homeContent"));
}

TEST_F(HomeScreens, WithoutABlocTheHomePageStillShowsItsIndicator)
{
    // Empties what the fixture has just filled, so the page finds no bloc to follow. The fixture's
    // own pointers keep the objects alive but unregistered.
    services().resetForTests();
    ASSERT_NE(show(appGate), nullptr);
    EXPECT_TRUE(visible("homeLoadingIndicator"));
}
