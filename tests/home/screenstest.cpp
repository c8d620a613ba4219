// The root and the two home screens over the registry's catalogue, as start-up builds them.

#include "hometestsupport.h"
#include "support/appwiring.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/text/applanguagescope.h"
#include "app/appearance/appearancescope.h"
#include "base/serviceregistry.h"
#include "app/data/subscriptionrepository.h"
#include "app/data/localdatasource.h"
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

#include <QAccessible>
#include <QTest>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace corvane;

namespace {

// Loads the QML root over a service registry filled by the fixture and checks which screen
// appears, what survives a change of theme, language or data, and how the keyboard moves through
// it. The views and the tests meet in that registry: a test stores a server or sets a language
// first, loads the root, then spins the event loop until the expected item exists. Items are found
// by object name, and pointers kept from before a change tell an updated screen from a rebuilt
// one. The registry, the appearance and the language are shared by the whole process, so the
// fixture puts them back after each test.
const QUrl rootScreen(QStringLiteral("qrc:/qt/qml/Corvane/qml/CorvaneApp.qml"));

// The constructor runs before the test body, so the registry is complete by the time a test loads
// the root. A test that needs another set of services resets the registry and registers its own.
class Screens : public ::testing::Test
{
protected:
    Screens()
    {
        // Clears what an earlier test in this process may have registered, before the new entries
        // go in.
        services().resetForTests();
        services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
        services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
        // The factories look up their dependencies when they run, not when they are registered, so
        // the order of these entries matters little as long as nothing is fetched before the end.
        services().registerLazySingleton<ApiClient>(
            [] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
        // Hands out the fixture's own storage, so what a test saves through the repository is what
        // the screens read.
        services().registerLazySingleton<LocalDataSource>([this] { return storage.local; });
        services().registerLazySingleton<SubscriptionRepository>([] {
            return std::make_shared<SubscriptionRepository>(
                services().get<LocalDataSource>(), services().get<ApiClient>());
        });
        services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
        services().registerLazySingleton<ServerSelectionBloc>([] {
            return std::make_shared<ServerSelectionBloc>(
                services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
        });
        // The ping function is replaced by one that answers 1 for any address, so no network is
        // involved and the result is the same on each run.
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 1; }); });
        services().registerLazySingleton<TunnelService>([] { return test::tunnelServiceFromRegistry(); });
        services().registerLazySingleton<TrafficCubit>(
            [] { return std::make_shared<TrafficCubit>(services().get<SubscriptionRepository>()); });
        services().registerLazySingleton<SubscriptionImportService>([] {
            return std::make_shared<SubscriptionImportService>(services().get<SubscriptionRepository>());
        });
        test::registerKeyAndLinkActions();
        services().registerLazySingleton<RemoteConfigFetcher>([] { return std::make_shared<RemoteConfigFetcher>(); });
        services().registerLazySingleton<AdConfigService>(
            [] { return std::make_shared<AdConfigService>(services().get<RemoteConfigFetcher>()); });
        services().registerLazySingleton<UpdateConfigService>(
            [] { return std::make_shared<UpdateConfigService>(services().get<RemoteConfigFetcher>()); });
        // Asks for the desktop configuration by name, so the layout under test does not depend on
        // a choice made at run time.
        services().registerLazySingleton<PlatformHomeConfig>(
            [] { return std::make_shared<PlatformHomeConfig>(PlatformHomeConfig::desktop()); });
        // This fetch runs the bloc's factory, which needs the data source, the HTTP services and
        // the repository, so it has to follow their registrations.
        bloc = services().get<ServerSelectionBloc>();
    }
    // Some tests set the terra theme, large text or another language; without this the next test
    // would start with them.
    ~Screens() override
    {
        AppearanceScope::instance().setTheme(AppThemeId::system);
        AppearanceScope::instance().setTextScale(AppTextScale::normal);
        AppLanguageScope::instance().setCurrent(AppLanguage::system);
        services().resetForTests();
    }

    // Becomes true for an empty catalogue too: it says that loading is over, not that there are
    // servers.
    bool ready() const { return bloc->state().status() == ServerCatalogStatus::ready; }

    hometest::Storage storage;
    std::shared_ptr<ServerSelectionBloc> bloc;
    // Declared last and so destroyed first, ahead of the bloc and the storage that its views draw
    // on. The registry has already been reset by then, in the destructor's body.
    hometest::Scene scene;
};

TEST_F(Screens, AnEmptyCatalogueAsksForAKey)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    // Waits for both conditions: with the catalogue ready, the absence of the connected screen is
    // a result of its being empty and not of its still loading.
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
    // Gives the layout some turns of the event loop, since the heights are settled only after the
    // items know what they need.
    test::spinFor(100);
    EXPECT_TRUE(adKey->isVisible());
    EXPECT_EQ(adKey->height(), 74) << "implicit " << adKey->implicitHeight();
    QQuickItem *footer = scene.find("privacyFooter");
    // A difference of up to one unit is let through; a cut line of text would make a much larger
    // one.
    EXPECT_NEAR(footer->height(), footer->implicitHeight(), 1.0);
}

TEST_F(Screens, AStoredServerShowsTheConnectedScreen)
{
    // Awaited before the root is loaded, so the server is already in the store when the screens
    // first appear. The %3A in the link's fragment is an encoded colon, which makes the name
    // nl:Amsterdam.
    test::await(services().get<SubscriptionRepository>()->saveManualServer(
        QStringLiteral("vless://11111111-2222-3333-4444-555555555555@a.example:443#nl%3AAmsterdam")));
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("connectedScreen") != nullptr; }));
    EXPECT_EQ(scene.find("keyEntryScreen"), nullptr);
    // The row does not show the stored server's name, because the test has not picked a server.
    EXPECT_EQ(scene.find("serverName")->property("text").toString(), QStringLiteral("Fastest"));
    // No quota known: no traffic card.
    EXPECT_FALSE(scene.find("trafficBlock")->isVisible());

    // A reload that keeps servers keeps the screen, with its state.
    QQuickItem *screen = scene.find("connectedScreen");
    test::await(bloc->handle(ServerListExternalRefreshStarted {}));
    // Compares pointers: a screen that was rebuilt would have the same name but be another item,
    // with its state lost.
    EXPECT_EQ(scene.find("connectedScreen"), screen);
    EXPECT_FALSE(scene.find("homeLoadingIndicator")->isVisible());
}

// A new theme builds the screen anew, unlike a change of language or text size, which the next
// test shows to happen in place.
TEST_F(Screens, AChangeOfThemeClearsTypedText)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("keyEntryScreen") != nullptr; }));
    scene.find("keyInput")->setProperty("text", QStringLiteral("vless://typed"));

    AppearanceScope::instance().setTheme(AppThemeId::terra);
    // Looks the field up again on each turn, because the old one may be gone and the new one not
    // there yet. An empty text marks the new field, as the old one held the typed link.
    ASSERT_TRUE(test::spinUntil([this] {
        QQuickItem *input = scene.find("keyInput");
        return input != nullptr && input->property("text").toString().isEmpty();
    }));
    // The new screen takes the place of the old one; a depth of 2 would mean that it was pushed on
    // top.
    EXPECT_EQ(scene.find("navigator")->property("depth").toInt(), 1);
}

TEST_F(Screens, ALanguageOrTextScaleChangeKeepsTypedTextAndChangesTextsInPlace)
{
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("keyEntryScreen") != nullptr; }));
    QQuickItem *screen = scene.find("keyEntryScreen");
    QQuickItem *input = scene.find("keyInput");
    // Typed keys go to the item with the focus, so the field must have it first.
    input->forceActiveFocus();
    scene.type("vless://typed");
    QQuickItem *footer = scene.find("privacyFooter");
    EXPECT_TRUE(footer->property("text").toString().startsWith(QStringLiteral("We don't store")));
    // Taken before the text scale changes, as the base for the comparison below.
    const double englishSize = input->property("font").value<QFont>().pixelSize();

    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    AppearanceScope::instance().setTextScale(AppTextScale::large);
    test::spinFor(100);
    // The same screen, with what was typed, in the other language and the larger text.
    EXPECT_EQ(scene.find("keyEntryScreen"), screen);
    EXPECT_EQ(scene.find("keyInput")->property("text").toString(), QStringLiteral("vless://typed"));
    // Read through the pointer found before the change, so it is the same footer whose text has
    // switched language.
    EXPECT_TRUE(footer->property("text").toString().startsWith(QStringLiteral("Мы не храним")));
    EXPECT_GT(input->property("font").value<QFont>().pixelSize(), englishSize);
    // A view that failed to get its service would be listed in missing(), which is printed on
    // failure.
    EXPECT_FALSE(ViewHealth::instance()->broken()) << ViewHealth::instance()->missing().join(u',').toStdString();
}

TEST_F(Screens, AViewWhoseServiceIsMissingGivesTheErrorPage)
{
    // Start-up registered nothing but the navigator.
    services().resetForTests();
    // The root needs the navigator even to show its error page here, so this one service is put
    // back after the reset.
    services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    QQuickItem *page = nullptr;
    // The assignment inside the condition keeps the page found on the successful turn for the
    // checks after it.
    ASSERT_TRUE(test::spinUntil([&] { return (page = scene.find("startupErrorPage")) != nullptr; }));
    EXPECT_TRUE(page->isVisible());
    // The navigator still exists behind the error page but is hidden, so the half-built screens
    // are not seen.
    EXPECT_FALSE(scene.find("navigator")->isVisible());
    EXPECT_TRUE(ViewHealth::instance()->broken());
    EXPECT_FALSE(scene.find("startupErrorTitle")->property("text").toString().isEmpty());
}

// Keyboard only: Tab walks the connected screen in reading order with the ring on each control,
// Space acts, Escape goes back from a page and does no harm on the home screen.
TEST_F(Screens, TheKeyboardWalksTheConnectedScreenAndBack)
{
    // The spoken names below are compared with English texts, so the language is fixed before the
    // root loads.
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    test::await(services().get<SubscriptionRepository>()->saveManualServer(
        QStringLiteral("vless://11111111-2222-3333-4444-555555555555@a.example:443#nl%3AAmsterdam")));
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("connectedScreen") != nullptr; }));
    // The chip of the last row is awaited, so that the earlier chips are there as well before Tab
    // starts walking.
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("routingChip_adult") != nullptr; }));
    // The named item that holds the focus (a list holds it in its content).
    auto focused = [this] {
        // The focus may sit on an unnamed inner item, so this climbs the parents to the nearest
        // name. With no focus, or no named parent, the result is empty.
        QQuickItem *item = scene.view.activeFocusItem();
        while (item && item->objectName().isEmpty())
            item = item->parentItem();
        return item ? item->objectName() : QString();
    };
    // Asks the focused item itself, not its named parent, since that is the one that carries the
    // ring.
    auto ringShown = [this] {
        QQuickItem *item = scene.view.activeFocusItem();
        return item && item->property("focusShown").toBool();
    };

    QStringList reached;
    QStringList heard;
    // Seven stops and one more press, which shows that the walk starts again at the settings
    // button.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(&scene.view, Qt::Key_Tab);
        reached.append(focused());
        EXPECT_TRUE(ringShown()) << focused().toStdString();
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(scene.view.activeFocusItem());
        // An item without an accessible interface adds an empty name, which keeps this list in
        // step with the stops reached.
        heard.append(a11y ? a11y->text(QAccessible::Name) : QString());
    }
    // No quota known, so no traffic card; then round again.
    EXPECT_EQ(reached,
        (QStringList { "settingsButton", "powerRow", "currentServerRow", "routingChip_ads", "routingChip_russian",
            "routingChip_banks", "routingChip_adult", "settingsButton" }));
    // What a screen reader says on each.
    EXPECT_EQ(heard,
        (QStringList { "Settings", "Disconnected", "Current server: Fastest", "Ads", "Russian websites",
            "Russian banks", "Adult content", "Settings" }));
    // The walk ended on the settings button, so one step back goes round to the last chip.
    QTest::keyClick(&scene.view, Qt::Key_Backtab);
    EXPECT_EQ(focused(), QStringLiteral("routingChip_adult"));

    // Space toggles the chip and keeps the focus on it.
    QQuickItem *adult = scene.find("routingChip_adult");
    const bool before = adult->property("checked").toBool();
    QTest::keyClick(&scene.view, Qt::Key_Space);
    // Compared with the earlier value, so the check holds whether the chip started on or off.
    ASSERT_TRUE(test::spinUntil([&] { return adult->property("checked").toBool() != before; }));
    EXPECT_EQ(focused(), QStringLiteral("routingChip_adult"));

    // Escape on the home screen leaves everything as it was.
    QQuickItem *screen = scene.find("connectedScreen");
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    test::spinFor(100);
    EXPECT_EQ(scene.find("connectedScreen"), screen);
    EXPECT_EQ(scene.find("navigator")->property("depth").toInt(), 1);
    // Still the toggled value: Escape has not taken the choice back.
    EXPECT_EQ(adult->property("checked").toBool(), !before);

    // Enter on the current server opens the list; Escape comes back.
    for (int i = 0; i < 5 && focused() != QLatin1String("currentServerRow"); ++i)
        QTest::keyClick(&scene.view, Qt::Key_Backtab);
    // From the adult chip it takes four steps back: banks, russian, ads, then this row. The limit
    // of five presses keeps a broken focus chain from looping for ever.
    ASSERT_EQ(focused(), QStringLiteral("currentServerRow"));
    QTest::keyClick(&scene.view, Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("navigator")->property("depth").toInt() == 2; }));
    // Lets the opened page settle before the focus is read; the depth already changes to 2 earlier
    // than that.
    test::spinFor(400);
    // The list has the keyboard and, opened from the keyboard, marks its current entry at once.
    EXPECT_EQ(focused(), QStringLiteral("serverList"));
    EXPECT_TRUE(scene.find("chooseServerPage")->property("walking").toBool());
    // Round the page with Tab (the list, its refresh button, the back button) and back into the list.
    QStringList rounds;
    // Several presses may stay within one named item, so repeats in a row are counted once. Six
    // presses are the limit for collecting three different names.
    for (int i = 0; i < 6 && rounds.size() < 3; ++i) {
        QTest::keyClick(&scene.view, Qt::Key_Tab);
        if (rounds.isEmpty() || rounds.last() != focused())
            rounds.append(focused());
    }
    // The list comes first although it already had the focus: the first Tab still lands inside it,
    // and the later ones move on.
    EXPECT_EQ(rounds, (QStringList { "serverList", "refreshControl", "backButton" }));
    QTest::keyClick(&scene.view, Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("serverList"));
    // Here Escape has a page to close, so the depth falls from 2 to 1, whereas on the home screen
    // it changed nothing.
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([this] { return scene.find("navigator")->property("depth").toInt() == 1; }));
    EXPECT_TRUE(scene.find("connectedScreen")->isVisible());
    // The keyboard is back on the row that opened the list.
    EXPECT_TRUE(test::spinUntil([&] { return focused() == QLatin1String("currentServerRow"); }))
        << focused().toStdString();
}

// The key-entry screen from the keyboard: the field, the apply button once there is text, the
// get-a-key button and each link of the footer, in reading order.
TEST_F(Screens, TabWalksTheKeyEntryScreenInReadingOrder)
{
    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    ASSERT_TRUE(test::spinUntil([this] { return ready() && scene.find("keyEntryScreen") != nullptr; }));
    test::spinFor(100);
    // Names the current stop. The footer is one item with several links, so the link is added, as
    // in privacyFooter:terms; an item without the focusedLink property gives an empty string and
    // goes by its name alone.
    auto stop = [this] {
        QQuickItem *item = scene.view.activeFocusItem();
        if (!item)
            return QString();
        const QString link = item->property("focusedLink").toString();
        return link.isEmpty() ? item->objectName() : item->objectName() + u':' + link;
    };
    auto walk = [&](int steps) {
        QStringList reached;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(&scene.view, Qt::Key_Tab);
            reached.append(stop());
        }
        return reached;
    };
    // Five stops and the return to the first. The field is empty, so the apply button is not among
    // them.
    EXPECT_EQ(walk(6),
        (QStringList { "settingsButton", "keyInput", "adKeyButton", "privacyFooter:privacy", "privacyFooter:terms",
            "settingsButton" }));

    // With text in the field its apply button joins, right after it.
    QTest::keyClick(&scene.view, Qt::Key_Tab);
    // The walk ended on the settings button, so one more Tab reaches the field, which must have
    // the focus before anything is typed.
    ASSERT_EQ(stop(), QStringLiteral("keyInput"));
    scene.type("x");
    // One character is enough to bring the apply button in, between the field and the get-a-key
    // button.
    EXPECT_EQ(walk(2), (QStringList { "applyButton", "adKeyButton" }));
    QTest::keyClick(&scene.view, Qt::Key_Backtab);
    EXPECT_EQ(stop(), QStringLiteral("applyButton"));
}

// Two dialogs are opened together to show that one closeModals() ends both and that each waiting
// caller gets an answer.
TEST_F(Screens, DialogsCloseOnRequestAsDismissed)
{
    QTemporaryDir dir;
    const QString dialog = dir.filePath(QStringLiteral("Dialog.qml"));
    QFile file(dialog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The popup reports its result from onClosed, so closing it from outside also emits finished,
    // with null as the result.
    file.write("import QtQuick\nimport QtQuick.Controls\n"
               "Popup { objectName: \"testDialog\"; signal finished(var result); width: 100; height: 100\n"
               "  onClosed: finished(null) }\n");
    // Writes the buffered text out, so the QML engine finds the whole file when it loads it.
    file.close();

    ASSERT_NE(scene.loadUrl(rootScreen), nullptr);
    auto navigator = services().get<AppNavigator>();
    // The root must be loaded first: it is what attaches the navigator, which then has somewhere
    // to show a dialog.
    ASSERT_TRUE(navigator->attached());
    // Without a value the caller is still waiting; with one, even a null QVariant, the dialog has
    // ended. A plain QVariant could not tell these two apart.
    std::optional<QVariant> first;
    std::optional<QVariant> second;
    // Takes its arguments as parameters and captures nothing, because a coroutine keeps its
    // parameters across a suspension but not the lambda's captures. The optionals it points to
    // must outlive the wait.
    auto wait = [](QCoro::Task<QVariant> task, std::optional<QVariant> *into) -> QCoro::Task<> {
        *into = co_await std::move(task);
    };
    // A QCoro task begins running when it is called, so both dialogs count as open without a turn
    // of the event loop.
    auto a = wait(navigator->showModal(QUrl::fromLocalFile(dialog)), &first);
    auto b = wait(navigator->showModal(QUrl::fromLocalFile(dialog)), &second);
    ASSERT_EQ(navigator->openModalCount(), 2);

    navigator->closeModals();
    ASSERT_TRUE(test::spinUntil([&] { return first.has_value() && second.has_value(); }));
    // Either an invalid QVariant or a null one passes as dismissed; a real value would mean that
    // the dialog was answered.
    EXPECT_FALSE(first->isValid() && !first->isNull());
    EXPECT_FALSE(second->isValid() && !second->isNull());
    EXPECT_EQ(navigator->openModalCount(), 0);
}

} // namespace
