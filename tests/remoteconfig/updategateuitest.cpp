// The update gate, its dialog and the advertisement buttons in a real window. Screenshots go to
// build*/screenshots/.

#include "remoteconfigtestsupport.h"
#include "support/eventloop.h"
#include "urlcatcher.h"

#include "app/text/applanguagescope.h"
#include "base/async.h"
#include "base/serviceregistry.h"
#include "app/presentation/theme/theme.h"
#include "app/platform/cloud/cloudremoteconfig.h"
#include "app/services/ads/adconfigservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/update/updateconfigservice.h"

#include <corvane/buildsettings.h>

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace rctest;
using namespace std::chrono_literals;

namespace {

// This has to stay above mandatoryValue, which uses it while the file's globals are initialised in
// order.
const QString storeUrl = QStringLiteral("https://store.example/corvane");

// The update is optional because is_mandatory is left out and defaults to false. The two-argument
// arg() puts the version into both %1 places and the address into %2.
QString optionalValue(const QString &version = QStringLiteral("99.0"))
{
    return QStringLiteral(R"({"version": "%1", "dialog_title": "A new version is out",
        "dialog_body_text": "Version %1 connects faster and fixes the server list.",
        "accept_button_text": "Update", "cancel_button_text": "Later", "accept_button_url": "%2"})")
        .arg(version, storeUrl);
}

// The address comes under the macOS key here, and the accept text is overlong on purpose so that
// the screenshot shows how the button copes with it.
const QString mandatoryValue = QStringLiteral(R"({"version": "99.0", "is_mandatory": true,
    "dialog_title": "Update required", "dialog_body_text": "This version no longer connects. Please update.",
    "accept_button_text": "Update now with a very long button text that cannot fit",
    "accept_button_url_macos": "%1"})")
                                   .arg(storeUrl);

// Adds a real window to the remote configuration fixture. The client is not started here, because
// the tests differ in whether a value is served before or after the start. The usual order is
// startClient(), startUpdatePolicy() and then show(), so that the page finds the services already
// registered.
class WindowTest : public RemoteConfigFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp() empties the registry, so it has to run before the navigator is
        // registered.
        RemoteConfigFixture::SetUp();
        AppTheme::applyToToolkit();
        navigator_ = std::make_shared<AppNavigator>();
        services().registerSingleton<AppNavigator>(navigator_);
        fetcher_ = std::make_shared<RemoteConfigFetcher>();
    }
    void TearDown() override
    {
        // The window goes first, while the services its page may use are still registered.
        view_.reset();
        RemoteConfigFixture::TearDown();
    }

    // Loads a host page and returns once its window is exposed and active. The ASSERT macros
    // return from the function they stand in, so this has to stay void.
    void show(const char *file)
    {
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setSource(QUrl::fromLocalFile(QStringLiteral(CORVANE_RC_QML_DIR "/") + QString::fromLatin1(file)));
        // The errors are collected first, so that a page that fails to load reports the reasons
        // and not just a status.
        QStringList errors;
        for (const QQmlError &error : view_->errors())
            errors.append(error.toString());
        ASSERT_EQ(view_->status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        // Keys go to the active window only.
        view_->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    }

    void screenshot(const QString &name)
    {
        test::spinFor(300); // let the popup's enter transition finish
        QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
        const QImage image = view_->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + name));
    }

    // The update dialog currently open, or nullptr.
    QObject *openDialog() const
    {
        // Dialogs are found by object name, and one that exists but is not open is skipped. A
        // closed dialog therefore never counts as the current one.
        for (QObject *dialog : view_->rootObject()->findChildren<QObject *>(QStringLiteral("updateRequiredDialog")))
            if (dialog->property("opened").toBool())
                return dialog;
        return nullptr;
    }
    QQuickItem *dialogItem(QObject *dialog, const char *name) const
    {
        // The result is nullptr if the dialog has no item of that name, which click() turns into a
        // test failure.
        return dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        // The click goes to the window at the item's centre and not to the item itself, so
        // anything lying on top of the item would receive it, as with a real tap.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // The point lies close to the window's top left corner, away from the dialog.
    void clickOutside() { QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8)); }

    std::shared_ptr<UpdateConfigService> startUpdatePolicy()
    {
        // The installed version is fixed at 1.0.0, so a served 99.0 calls for an update whatever
        // version the build has. By the time this returns, the first check is over and the service
        // is registered for the page.
        auto service = std::make_shared<UpdateConfigService>(fetcher_, [] { return QStringLiteral("1.0.0"); });
        services().registerSingleton<UpdateConfigService>(service);
        test::await(service->start());
        return service;
    }

    std::shared_ptr<AppNavigator> navigator_;
    std::shared_ptr<RemoteConfigFetcher> fetcher_;
    std::unique_ptr<QQuickView> view_;
    UrlCatcher browser_;
};

enum class CloseBy { tapOutside, cancelButton, escape };

struct CloseCase
{
    const char *name;
    CloseBy by;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class OptionalUpdate : public WindowTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(OptionalUpdate, ClosedOnceItStaysAwayForTheRun)
{
    startClient();
    // A short interval lets a changed value arrive within the test's waiting time.
    CloudRemoteConfig::instance().setLiveUpdateInterval(20ms);
    auto service = startUpdatePolicy();
    // No value is served yet, so a dialog that appears later can only come from a live update.
    ASSERT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));
    show("GateHost.qml");
    // The absence of a dialog cannot be waited for, so the gate gets 100 ms in which it could
    // wrongly open one.
    test::spinFor(100);
    EXPECT_EQ(openDialog(), nullptr);

    // The value turns up while the program runs.
    server_->setValue(QStringLiteral("update_config_key"), optionalValue());
    ASSERT_TRUE(test::spinUntil([this] { return openDialog() != nullptr; }));
    QObject *dialog = openDialog();
    EXPECT_TRUE(dialogItem(dialog, "updateCancelButton")->isVisible());
    // The three cases would all write the same file, so just one of them takes the picture.
    if (GetParam().by == CloseBy::tapOutside)
        screenshot(QStringLiteral("update-optional.png"));

    switch (GetParam().by) {
    case CloseBy::tapOutside:
        clickOutside();
        break;
    case CloseBy::cancelButton:
        click(dialogItem(dialog, "updateCancelButton"));
        break;
    case CloseBy::escape:
        QTest::keyClick(view_.get(), Qt::Key_Escape);
        break;
    }
    // The gate, and not the dialog, remembers the dismissal, so this is where the test looks for
    // it after the dialog has closed.
    QObject *gate = view_->rootObject()->findChild<QObject *>(QStringLiteral("updateGate"));
    ASSERT_TRUE(test::spinUntil([&] { return gate->property("dismissed").toBool(); }));
    EXPECT_FALSE(gate->property("showing").toBool());

    // A newer value arrives: the dialog still does not come back.
    server_->setValue(QStringLiteral("update_config_key"), optionalValue(QStringLiteral("100.0")));
    // Counting requests shows that the new value was really served, which a fixed pause would not.
    // If 7 requests have been made by now, the wait ends at 10, which leaves the client time to
    // handle the earlier answers.
    const int polled = server_->requests();
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= polled + 3; }));
    EXPECT_EQ(openDialog(), nullptr);
    // Closing the dialog must also release its place with the navigator, whichever way it was
    // closed.
    EXPECT_EQ(navigator_->openModalCount(), 0);
    EXPECT_TRUE(browser_.urls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, OptionalUpdate,
    ::testing::Values(CloseCase { "TapOutside", CloseBy::tapOutside },
        CloseCase { "CancelButton", CloseBy::cancelButton }, CloseCase { "Escape", CloseBy::escape }));

TEST_F(WindowTest, MandatoryUpdateCannotBeDismissedAndComesBack)
{
    // The value is served before the client starts, so the first fetch already brings it and no
    // live update is needed.
    server_->setValue(QStringLiteral("update_config_key"), mandatoryValue);
    startClient();
    startUpdatePolicy();
    // The spy is attached before the page loads, so it also counts the first opening. The 2
    // expected at the end is that opening plus the one after the forced close.
    QSignalSpy opened(navigator_.get(), &AppNavigator::modalRequested);
    show("GateHost.qml");
    ASSERT_TRUE(test::spinUntil([this] { return openDialog() != nullptr; }));
    // A QPointer becomes null when its object is destroyed, which the wait for the second dialog
    // relies on.
    QPointer<QObject> dialog = openDialog();
    EXPECT_FALSE(dialogItem(dialog, "updateCancelButton")->isVisible());
    screenshot(QStringLiteral("update-mandatory.png"));

    // Neither a tap outside nor Escape closes it.
    clickOutside();
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    test::spinFor(200);
    // Comparing the objects is stricter than checking that some dialog is open: one that closed
    // and came back would be a different object.
    EXPECT_EQ(openDialog(), dialog.data());

    // Accept opens the store page and leaves the dialog open.
    click(dialogItem(dialog, "updateAcceptButton"));
    ASSERT_EQ(browser_.urls.size(), 1);
    EXPECT_EQ(browser_.urls.first(), QUrl(storeUrl));
    test::spinFor(100);
    EXPECT_EQ(openDialog(), dialog.data());

    // Closed by other means, it opens again.
    QMetaObject::invokeMethod(dialog, "close");
    // Both conditions are needed. The old dialog may still be open right after close() is called,
    // and on its own it would satisfy the second one.
    ASSERT_TRUE(test::spinUntil([&] { return dialog.isNull() && openDialog() != nullptr; }));
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(WindowTest, WithoutAnAddressAcceptOpensNothing)
{
    // Only a Windows address is served, which macOS does not use, so the policy asks for an update
    // without having an address to open.
    server_->setValue(QStringLiteral("update_config_key"),
        QStringLiteral(R"({"version": "99.0", "accept_button_url_windows": "https://w.example"})"));
    startClient();
    startUpdatePolicy();
    show("GateHost.qml");
    ASSERT_TRUE(test::spinUntil([this] { return openDialog() != nullptr; }));
    QObject *dialog = openDialog();
    // The defaults: Russian texts.
    EXPECT_EQ(dialogItem(dialog, "updateTitle")->property("text").toString(), QStringLiteral("Необходимо обновиться"));
    click(dialogItem(dialog, "updateAcceptButton"));
    test::spinFor(100);
    EXPECT_TRUE(browser_.urls.isEmpty());
    EXPECT_EQ(openDialog(), dialog);
}

// A mandatory update leaves no way around the dialog, so an address that cannot be opened must
// not leave the button doing nothing.
TEST_F(WindowTest, AMandatoryUpdateWhoseAddressCannotBeOpenedSaysSo)
{
    // An ftp address is valid text to the parser, so the policy still requires the update. The
    // address is refused only when the button tries to open it.
    server_->setValue(QStringLiteral("update_config_key"),
        QStringLiteral(R"({"version": "99.0", "is_mandatory": true, "accept_button_url": "ftp://files.example/c.dmg"})"));
    startClient();
    startUpdatePolicy();
    show("GateHost.qml");
    ASSERT_TRUE(test::spinUntil([this] { return openDialog() != nullptr; }));
    QObject *dialog = openDialog();
    QQuickItem *message = dialogItem(dialog, "updateAddressError");
    ASSERT_NE(message, nullptr);
    // The message has to be hidden before the click, or its later appearance would not show that
    // the failed attempt caused it.
    EXPECT_FALSE(message->isVisible());

    click(dialogItem(dialog, "updateAcceptButton"));
    ASSERT_TRUE(test::spinUntil([&] { return message->isVisible(); }));
    EXPECT_TRUE(browser_.urls.isEmpty());
    EXPECT_EQ(message->property("text").toString(),
        QStringLiteral("The update link cannot be opened. Please download the new version from the official website."));
    screenshot(QStringLiteral("update-mandatory-unusable-address.png"));
    EXPECT_EQ(openDialog(), dialog);
}

TEST_F(WindowTest, AStoreLinkIsHandedToTheStore)
{
    const QString storeLink = QStringLiteral("macappstore://apps.apple.com/app/id1234567890");
    server_->setValue(QStringLiteral("update_config_key"),
        QStringLiteral(R"({"version": "99.0", "is_mandatory": true, "accept_button_url_macos": "%1"})").arg(storeLink));
    startClient();
    startUpdatePolicy();
    show("GateHost.qml");
    ASSERT_TRUE(test::spinUntil([this] { return openDialog() != nullptr; }));
    QObject *dialog = openDialog();
    click(dialogItem(dialog, "updateAcceptButton"));
    ASSERT_EQ(browser_.urls.size(), 1);
    EXPECT_EQ(browser_.urls.first(), QUrl(storeLink));
    // The pause gives a wrongly shown error message time to appear before the check.
    test::spinFor(100);
    EXPECT_FALSE(dialogItem(dialog, "updateAddressError")->isVisible());
}

class AdButtons : public WindowTest
{
protected:
    // The service is registered but not started, so each test decides when loading begins and
    // ends.
    std::shared_ptr<AdConfigService> registerAds()
    {
        auto service = std::make_shared<AdConfigService>(fetcher_);
        services().registerSingleton<AdConfigService>(service);
        return service;
    }
    QQuickItem *item(const char *name) const
    {
        // The search goes by object name and also finds hidden items, which the visibility checks
        // depend on.
        return view_->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
};

TEST_F(AdButtons, FollowTheConfiguration)
{
    server_->setValue(
        QStringLiteral("ad_config_key"), QStringLiteral(R"({"show": true, "title_en": "Get a key: 30 days free",
                          "link_en": "https://offer.example/en", "link_ru": "https://offer.example/ru"})"));
    startClient();
    auto service = registerAds();
    // The test holds back this event to keep the buttons in their loading state. The task is
    // therefore stored and awaited only after ready->fire().
    auto ready = std::make_shared<OnceEvent>();
    QCoro::Task<> start = service->start(ready);

    show("AdButtonsHost.qml");
    QQuickItem *keyButton = item("adKeyButton");
    ASSERT_NE(keyButton, nullptr);
    EXPECT_TRUE(item("adKeySpinner")->isVisible());
    screenshot(QStringLiteral("ads-loading.png"));
    // Dimmed as a whole while loading: the spinner and the badge as well as the fill.
    const auto shownOpacity = [](QQuickItem *it) {
        // Qt Quick multiplies an item's opacity by that of its ancestors: an item at 1.0 inside a
        // parent at 0.5 is drawn at 0.5. Reading the item's own property would miss dimming
        // applied further up.
        double opacity = 1;
        for (; it != nullptr; it = it->parentItem())
            opacity *= it->opacity();
        return opacity;
    };
    QQuickItem *badge = keyButton->findChild<QQuickItem *>(QStringLiteral("adBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_LT(shownOpacity(item("adKeySpinner")), 0.75);
    EXPECT_LT(shownOpacity(badge), 0.75);
    // Taps and keys are ignored while loading.
    click(keyButton);
    // Without focus the keys would not reach the button, and the check would pass without testing
    // anything.
    keyButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view_.get(), Qt::Key_Space);
    QTest::keyClick(view_.get(), Qt::Key_Return);
    EXPECT_TRUE(browser_.urls.isEmpty());

    ready->fire();
    test::await(std::move(start));
    QQuickItem *topup = item("trafficTopupButton");
    ASSERT_TRUE(test::spinUntil([&] { return topup->isVisible(); }));
    EXPECT_FALSE(item("adKeySpinner")->isVisible());
    EXPECT_EQ(item("adKeyTitle")->property("text").toString(), QStringLiteral("Get a key: 30 days free"));
    EXPECT_EQ(topup->height(), 26);
    EXPECT_DOUBLE_EQ(shownOpacity(badge), 1.0);
    screenshot(QStringLiteral("ads-loaded.png"));

    click(keyButton);
    click(topup);
    // Both buttons use the English link. Comparing the whole list also shows that the click and
    // the keys sent during loading were dropped and not carried out later.
    EXPECT_EQ(browser_.urls,
        (QList<QUrl> {
            QUrl(QStringLiteral("https://offer.example/en")), QUrl(QStringLiteral("https://offer.example/en")) }));

    // The link is chosen at the moment of the click, so a language change takes effect without
    // loading the configuration again.
    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    click(keyButton);
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
    EXPECT_EQ(browser_.urls.last(), QUrl(QStringLiteral("https://offer.example/ru")));
}

TEST_F(AdButtons, ShowFalseHidesTheKeyButtonOnly)
{
    server_->setValue(QStringLiteral("ad_config_key"), QStringLiteral(R"({"show": false, "title_en": "Key"})"));
    startClient();
    auto service = registerAds();
    // With no event to wait for, the start can be awaited straight away, and the page opens with
    // the configuration already loaded.
    test::await(service->start(nullptr));
    show("AdButtonsHost.qml");
    QQuickItem *topup = item("trafficTopupButton");
    ASSERT_TRUE(test::spinUntil([&] { return topup->isVisible(); }));
    EXPECT_FALSE(item("adKeyButton")->isVisible());
    // An invisible item can still keep its size, so the height is checked as well: the hidden
    // button must leave no gap.
    EXPECT_EQ(item("adKeyButton")->height(), 0);

    // The top-up button falls back to the built-in offer without a link.
    click(topup);
    EXPECT_EQ(browser_.urls, (QList<QUrl> { QUrl(QString::fromUtf8(build::offerUrl)) }));
}

TEST_F(AdButtons, WithoutTheServiceTheDefaultsShow)
{
    // Neither the cloud client nor the advertisement service exists here, so the page has to
    // manage with what is built in.
    show("AdButtonsHost.qml");
    QQuickItem *topup = item("trafficTopupButton");
    ASSERT_TRUE(test::spinUntil([&] { return topup->isVisible(); }));
    EXPECT_TRUE(item("adKeyButton")->isVisible());
    EXPECT_EQ(item("adKeyTitle")->property("text").toString(), QStringLiteral("Get a key"));
    click(item("adKeyButton"));
    EXPECT_EQ(browser_.urls, (QList<QUrl> { QUrl(QString::fromUtf8(build::offerUrl)) }));
}

} // namespace
