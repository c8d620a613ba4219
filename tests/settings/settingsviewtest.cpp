// The settings page's view object over the real VPN state and a real settings file, the version
// label, the outside addresses by language, and the shipped licence notices.
#include "serverlisttestsupport.h"

#include "app/text/applanguagescope.h"
#include "base/async.h"
#include "base/serviceregistry.h"
#include "app/data/coreversion.h"
#include "app/data/localdatasource.h"
#include "app/presentation/serverlist/serverlistview.h"
#include "app/presentation/settings/appversiontext.h"
#include "app/presentation/settings/osscomponents.h"
#include "app/presentation/settings/settingsview.h"
#include "support/eventloop.h"

#include <corvane/buildsettings.h>

#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Records the addresses the program asks the platform to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Routes https and http addresses opened through QDesktopServices to the slot below. The
    // handler is looked up by the name "open" through the meta-object system, so renaming the slot
    // or taking it out of the slots section compiles but catches nothing.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override
    {
        // The registration is process-wide, so it is taken back here and the platform's own
        // handling applies again for later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// Gives each test one set of parts shared by both sides: `repository` is the store the views write
// to and the tests read from, and `messages` is the view through which the settings page reports
// its outcome, recorded in `c.messages`. `c` is declared first because the other two are built
// from it, and it is therefore destroyed last.
class Settings : public ::testing::Test
{
protected:
    Settings()
    {
        repository = c.storage.local;
        messages = std::make_unique<ServerListView>(c.selection, c.ping, c.vpn, c.navigator);
    }
    // The language is held in a process-wide object, so a test that changes it would otherwise
    // leak its choice into the next one.
    ~Settings() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }

    // The real store, answering only once `held` is cleared.
    SettingsView::Load slowLoad()
    {
        // The flag is polled on the event loop every 5 ms, so after `held` is cleared the read
        // goes ahead at about the next poll. The stored value is read only after the wait, not
        // when the load was asked for.
        return [this]() -> QCoro::Task<bool> {
            while (held)
                co_await delay(5ms);
            co_return co_await repository->getIpv6SupportStatus();
        };
    }
    SettingsView::Store slowStore(std::function<void()> during = {})
    {
        return [this, during](bool enabled) -> QCoro::Task<> {
            // Recorded before the wait, so `stores` counts the store calls that began, not the
            // writes that finished.
            stores.append(enabled);
            // Runs after the toggle but before the write, which lets a test change the VPN state
            // while the store is still pending.
            if (during)
                during();
            while (held)
                co_await delay(5ms);
            co_await repository->setIpv6SupportStatus(enabled);
        };
    }

    serverlisttest::Catalogue c;
    std::shared_ptr<LocalDataSource> repository;
    std::unique_ptr<ServerListView> messages;
    bool held = false;
    QList<bool> stores;
};

TEST_F(Settings, TheSwitchIsOffUntilTheStoredValueArrivesThenShowsIt)
{
    // The stored value is written before `held` is set, and each round opens a new view on it, so
    // both answers are seen from a fresh page.
    for (const bool stored : { true, false }) {
        test::await(repository->setIpv6SupportStatus(stored));
        held = true;
        SettingsView view(slowLoad(), slowStore());
        QSignalSpy changed(&view, &SettingsView::ipv6EnabledChanged);
        test::spinFor(60);
        EXPECT_FALSE(view.ipv6Enabled()) << "before the store answered";
        held = false;
        // The switch starts at off, so a stored `true` must give one change signal and a stored
        // `false` none. For `false` the condition holds before the load has answered, which is why
        // the wait and the second check follow.
        ASSERT_TRUE(test::spinUntil([&] { return view.ipv6Enabled() == stored && changed.count() == int(stored); }));
        test::spinFor(30);
        EXPECT_EQ(view.ipv6Enabled(), stored);
        EXPECT_TRUE(stores.isEmpty()) << "reading stores nothing";
    }
}

// A view built without arguments finds its store by itself; seeing the value written through
// `repository` shows that both reach the same one.
TEST_F(Settings, TheRegistrysRepositoryIsReadWhenThePageOpens)
{
    test::await(repository->setIpv6SupportStatus(true));
    SettingsView view;
    ASSERT_TRUE(test::spinUntil([&] { return view.ipv6Enabled(); }));
    view.setConfigMessages(messages.get());
    view.setIpv6Support(false);
    // The message comes only after the store has finished, so waiting for it makes the read on the
    // next line meaningful.
    ASSERT_TRUE(test::spinUntil([&] { return !c.messages.isEmpty(); }));
    EXPECT_FALSE(test::await(repository->getIpv6SupportStatus()));
}

// One case: the VPN state when the user toggles, whether it connects while the store is running,
// and the message expected afterwards.
struct Toggle
{
    bool connectedBefore;
    bool connectsDuringStore;
    const char *message;
};

class SettingsToggle : public Settings, public ::testing::WithParamInterface<Toggle>
{
};

// The message follows the VPN as it was when the user toggled, not as it is after the store.
TEST_P(SettingsToggle, ShowsTheNewValueAtOnceStoresItThenSaysWhetherToRestart)
{
    const Toggle t = GetParam();
    if (t.connectedBefore)
        c.connectVpn();
    // Confirms the starting state, since the expected message depends on it.
    ASSERT_EQ(messages->vpnConnected(), t.connectedBefore);
    // The callback runs inside the store, after the toggle was made. In the third case the VPN is
    // therefore connected by the time the message is chosen, yet the text must still be the one
    // for a disconnected VPN.
    SettingsView view(slowLoad(), slowStore([&] {
        if (t.connectsDuringStore)
            c.connectVpn();
    }));
    view.setConfigMessages(messages.get());
    // The switch is off from the start, so this passes at once; the 20 ms after it are what let
    // the opening load finish. That has to happen before `held` is set again, or the load would
    // stay pending together with the store.
    ASSERT_TRUE(test::spinUntil([&] { return !view.ipv6Enabled(); }));
    test::spinFor(20);

    held = true;
    view.setIpv6Support(true);
    EXPECT_TRUE(view.ipv6Enabled()) << "shown before it is stored";
    test::spinFor(60);
    EXPECT_TRUE(c.messages.isEmpty()) << "no message before the store finished";
    // The write is still waiting on `held`, so the store keeps the old value while the switch
    // already shows the new one.
    EXPECT_FALSE(test::await(repository->getIpv6SupportStatus()));
    held = false;
    ASSERT_TRUE(test::spinUntil([&] { return !c.messages.isEmpty(); }));
    EXPECT_EQ(c.messages, QStringList { QString::fromUtf8(t.message) });
    // One toggle must lead to exactly one store call, carrying the new value.
    EXPECT_EQ(stores, QList<bool> { true });
    EXPECT_TRUE(test::await(repository->getIpv6SupportStatus()));
    EXPECT_TRUE(view.ipv6Enabled());
}

// Connected before the toggle asks for a restart; not connected does not, even when the connection
// comes up during the store.
INSTANTIATE_TEST_SUITE_P(Vpn, SettingsToggle,
    ::testing::Values(Toggle { false, false, "Configuration applied" },
        Toggle { true, false, "Restart the VPN to apply the configuration" },
        Toggle { false, true, "Configuration applied" }));

// One failing store: the value stored beforehand, whether reading it back fails too, and the
// message expected in the given language.
struct FailedStore
{
    const char *name;
    AppLanguage language;
    bool stored;
    // Reading the stored value back fails as well.
    bool readFails;
    const char *message;
};

// The switch never shows a value that the next start would not: after a failed store it shows
// what is stored (or, when that cannot be read either, what it showed before), and says why.
TEST_F(Settings, AFailedStoreShowsTheStoredValueAgainAndSaysSo)
{
    const FailedStore cases[] = {
        { "on, not saved", AppLanguage::english, false, false, "The setting could not be saved" },
        { "off, not saved", AppLanguage::english, true, false, "The setting could not be saved" },
        { "in Russian", AppLanguage::russian, false, false, "Не удалось сохранить настройку" },
        { "nothing readable either", AppLanguage::english, true, true, "The setting could not be saved" },
    };
    for (const FailedStore &t : cases) {
        SCOPED_TRACE(t.name);
        AppLanguageScope::instance().setCurrent(t.language);
        test::await(repository->setIpv6SupportStatus(t.stored));
        c.messages.clear();
        int reads = 0;
        // The lambdas refer to `t` and `reads`, which are declared before the view and so outlive
        // it in each round.
        SettingsView view(
            [&]() -> QCoro::Task<bool> {
                // With `readFails` set, the first read, made when the page opens, succeeds and the
                // second, made after the failed store, throws. Without it the counter is never
                // touched and each read answers.
                if (t.readFails && ++reads > 1)
                    throw std::runtime_error("settings file unreadable");
                co_return co_await repository->getIpv6SupportStatus();
            },
            [](bool) -> QCoro::Task<> {
                // The delay keeps the store pending for a moment, so the failure arrives after
                // setIpv6Support has returned and the new value can be seen first.
                co_await delay(5ms);
                throw std::runtime_error("disk full");
            });
        view.setConfigMessages(messages.get());
        ASSERT_TRUE(test::spinUntil([&] { return view.ipv6Enabled() == t.stored; }));
        test::spinFor(20);
        // Created after the opening load has settled, so it counts only the two changes of the
        // toggle: to the new value and back. With `true` stored these are true to false, then
        // false to true.
        QSignalSpy changed(&view, &SettingsView::ipv6EnabledChanged);

        view.setIpv6Support(!t.stored);
        EXPECT_EQ(view.ipv6Enabled(), !t.stored) << "shown at once";
        ASSERT_TRUE(test::spinUntil([&] { return !c.messages.isEmpty(); }));
        EXPECT_EQ(c.messages, QStringList { QString::fromUtf8(t.message) });
        EXPECT_EQ(view.ipv6Enabled(), t.stored);
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(c.navigator->shownMessageText(), QString::fromUtf8(t.message)) << "shown at once";
        EXPECT_EQ(test::await(repository->getIpv6SupportStatus()), t.stored);
        // Clears the shown message before the next round; several cases expect the same text, and
        // a leftover one would satisfy their check.
        c.navigator->hideCurrentMessage();
    }
}

// A failure that arrives after the user has toggled again belongs to an outdated choice: it must
// neither move the switch back nor report an error.
TEST_F(Settings, AFailedStoreLeavesTheSwitchToALaterToggle)
{
    test::await(repository->setIpv6SupportStatus(false));
    bool failNext = true;
    SettingsView view(slowLoad(), [&](bool enabled) -> QCoro::Task<> {
        // Takes the flag and clears it in one step, before the first suspension, so only the first
        // store call fails, after 60 ms; later calls wait 5 ms and then write.
        const bool fail = std::exchange(failNext, false);
        co_await delay(fail ? 60ms : 5ms);
        if (fail)
            throw std::runtime_error("disk full");
        co_await repository->setIpv6SupportStatus(enabled);
    });
    view.setConfigMessages(messages.get());
    test::spinFor(20);
    view.setIpv6Support(true); // fails, late
    view.setIpv6Support(false);
    view.setIpv6Support(true); // stored
    ASSERT_TRUE(test::spinUntil([&] { return test::await(repository->getIpv6SupportStatus()); }));
    // Longer than the 60 ms of the failing store, so its failure has arrived before the switch is
    // checked.
    test::spinFor(150);
    EXPECT_TRUE(view.ipv6Enabled());
    EXPECT_FALSE(c.messages.contains(QStringLiteral("The setting could not be saved")));
}

// The load is still waiting when the user toggles. Its late answer must not replace the user's
// choice, whatever value it reads.
TEST_F(Settings, AToggleBeforeTheStoredValueArrivesIsNotUndoneByIt)
{
    test::await(repository->setIpv6SupportStatus(false));
    held = true;
    SettingsView view(slowLoad(), [this](bool enabled) { return repository->setIpv6SupportStatus(enabled); });
    view.setIpv6Support(true);
    held = false;
    test::spinFor(150);
    EXPECT_TRUE(view.ipv6Enabled());
}

// The view is destroyed with its load and its store both pending. Nothing may be reported for it
// afterwards, but the write the user asked for must still reach the store.
TEST_F(Settings, TheAnswerOfAClosedPageIsDropped)
{
    held = true;
    auto view = std::make_unique<SettingsView>(slowLoad(), slowStore());
    view->setConfigMessages(messages.get());
    view->setIpv6Support(true);
    view.reset();
    held = false;
    test::spinFor(150);
    EXPECT_TRUE(c.messages.isEmpty());
    EXPECT_TRUE(test::await(repository->getIpv6SupportStatus())) << "the store itself still finishes";
}

// The expected paths for one language; only the path is compared, so the host may differ between
// builds.
struct Addresses
{
    AppLanguage language;
    const char *privacy;
    const char *terms;
};

class SettingsLinks : public ::testing::TestWithParam<Addresses>
{
protected:
    ~SettingsLinks() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }
};

// The language is the one of the moment of the tap.
TEST_P(SettingsLinks, TheLegalPagesFollowTheLanguageOfTheTap)
{
    // Must exist before the open calls, since it is what receives the addresses instead of the
    // platform.
    UrlCatcher catcher;
    AppLanguageScope::instance().setCurrent(GetParam().language);
    SettingsView::openPrivacyPolicy();
    SettingsView::openTermsOfService();
    ASSERT_TRUE(test::spinUntil([&] { return catcher.opened.size() == 2; }));
    EXPECT_EQ(catcher.opened[0].path(), QLatin1String(GetParam().privacy));
    EXPECT_EQ(catcher.opened[1].path(), QLatin1String(GetParam().terms));
}

// Russian uses the bare paths, English the same ones under "/en".
INSTANTIATE_TEST_SUITE_P(Language, SettingsLinks,
    ::testing::Values(Addresses { AppLanguage::russian, "/privacy-policy", "/terms-of-service" },
        Addresses { AppLanguage::english, "/en/privacy-policy", "/en/terms-of-service" }));

// Four open calls are made but three addresses are expected: the text that is not an address must
// not be passed on.
TEST(SettingsChannels, OpenTheBuildsAddresses)
{
    UrlCatcher catcher;
    SettingsView::openContribute();
    SettingsView::openSupport();
    SettingsView::openCommunity();
    SettingsView::openUrl(QStringLiteral("not an address"));
    ASSERT_TRUE(test::spinUntil([&] { return catcher.opened.size() == 3; }));
    // Leaves time for a fourth address to turn up after the first three, which the count below
    // would then catch.
    test::spinFor(50);
    EXPECT_EQ(catcher.opened.size(), 3);
    for (const QUrl &url : catcher.opened)
        EXPECT_TRUE(url.isValid() && !url.host().isEmpty()) << url.toString().toStdString();
}

// Either version may be unknown, which is an empty optional here and not an empty string.
struct Versions
{
    AppLanguage language;
    std::optional<QString> app;
    std::optional<QString> core;
    const char *text;
};

// The program's version decides whether there is a label at all: without the core only the first
// line remains, but without the program's version the text is empty even when the core is known.
TEST(AppVersion, ReadsVersionThenTheCoreOnTheNextLine)
{
    const Versions cases[] = {
        { AppLanguage::english, QStringLiteral("2.1.0"), QStringLiteral("25.9.11"),
            "Version 2.1.0\nXray core 25.9.11" },
        { AppLanguage::russian, QStringLiteral("2.1.0"), QStringLiteral("25.9.11"), "Версия 2.1.0\nЯдро Xray 25.9.11" },
        { AppLanguage::english, QStringLiteral("2.1.0"), std::nullopt, "Version 2.1.0" },
        { AppLanguage::english, std::nullopt, QStringLiteral("25.9.11"), "" },
    };
    for (const Versions &v : cases) {
        AppLanguageScope::instance().setCurrent(v.language);
        EXPECT_EQ(AppVersionText::compose(v.app, v.core), QString::fromUtf8(v.text));
    }
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

TEST(AppVersion, TheLabelIsEmptyUntilReadThenShowsThisBuildAndItsCore)
{
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    // Set before the label is built, so the label's own read finds this version.
    CoreVersion::setSourceForTests(QStringLiteral("25.9.11"));
    AppVersionText label;
    // The versions are read asynchronously, so the label starts empty and the text appears once
    // the event loop has run.
    EXPECT_TRUE(label.text().isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return !label.text().isEmpty(); }));
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("\nXray core 25.9.11"))) << label.text().toStdString();

    // A core version that cannot be read leaves the program's alone.
    CoreVersion::setSourceForTests(QStringLiteral("unknown"));
    AppVersionText bare;
    ASSERT_TRUE(test::spinUntil([&] { return !bare.text().isEmpty(); }));
    // The core stands on the second line, so no line break means the core's part was left out.
    EXPECT_FALSE(bare.text().contains(u'\n'));
    CoreVersion::setSourceForTests(QString());
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

TEST(Licenses, XrayCoreComesFirstWithTheSystemsMplTextByteForByte)
{
    const QList<OssComponent> &all = OpenSourceLicenses::all();
    ASSERT_FALSE(all.isEmpty());
    const OssComponent &xray = all.first();
    EXPECT_EQ(xray.name, QStringLiteral("Xray-core"));
    EXPECT_EQ(xray.licenseName, QStringLiteral("Mozilla Public License 2.0 (MPL-2.0)"));
    EXPECT_EQ(xray.copyright, QStringLiteral("Copyright © XTLS"));
    EXPECT_EQ(xray.repository, QString::fromUtf8(build::xrayRepoUrl));

    // The comparison needs this file on the machine running the test; without it the test stops
    // here.
    QFile system(QStringLiteral("/usr/share/common-licenses/MPL-2.0"));
    ASSERT_TRUE(system.open(QIODevice::ReadOnly));
    const QByteArray bytes = system.readAll();
    EXPECT_EQ(xray.licenseText.toUtf8(), bytes);
    // Counts UTF-16 units, not bytes. The settings test in the real program waits for the same
    // 16726 in the detail page's output, so a changed text means changing both.
    EXPECT_EQ(xray.licenseText.size(), 16726);
    EXPECT_TRUE(xray.licenseText.startsWith(QStringLiteral("Mozilla Public License Version 2.0\n")));
    EXPECT_TRUE(xray.licenseText.endsWith(QStringLiteral("defined by the Mozilla Public License, v. 2.0.\n")));
    EXPECT_EQ(OpenSourceLicenses::licenseText(0), xray.licenseText);
}

// Checks that each entry is filled in, then the exact list and its order. The indexes further down
// rely on that order: 1 is sing-box, 2 is Qt and 7 is Montserrat, so a component inserted earlier
// shifts them.
TEST(Licenses, EveryShippedComponentCarriesItsWholeNotice)
{
    const QList<OssComponent> &all = OpenSourceLicenses::all();
    QStringList names;
    for (const OssComponent &c : all) {
        names.append(c.name);
        EXPECT_FALSE(c.licenseName.isEmpty()) << c.name.toStdString();
        EXPECT_FALSE(c.copyright.isEmpty()) << c.name.toStdString();
        EXPECT_TRUE(QUrl(c.repository).scheme() == QLatin1String("https")) << c.name.toStdString();
        // A floor that a mere licence name or a short reference would not reach.
        EXPECT_GT(c.licenseText.size(), 900) << c.name.toStdString();
    }
    EXPECT_EQ(names,
        (QStringList { "Xray-core", "sing-box", "Qt", "QCoro", "JSON for Modern C++ (nlohmann json)", "uriparser",
            "QtKeychain", "Montserrat", "MuseoModerno", "flag-icons" }));
    // The licences the notices rest on are there in full, not named only.
    EXPECT_TRUE(all[1].licenseText.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE")));
    EXPECT_TRUE(all[2].licenseText.contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
    EXPECT_TRUE(all[7].licenseText.contains(QStringLiteral("SIL OPEN FONT LICENSE")));
    // One past the last entry and a negative index both give an empty text.
    EXPECT_TRUE(OpenSourceLicenses::licenseText(all.size()).isEmpty());
    EXPECT_TRUE(OpenSourceLicenses::licenseText(-1).isEmpty());
}

} // namespace

#include "settingsviewtest.moc"
