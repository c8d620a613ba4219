/*
 * Checks how LocalDataSource keeps settings: defaults, keys, the IPv6 reset after an update,
 * values of the wrong type and failed writes. Tests mostly get their data sources from source(),
 * which gives each a store of its own over the fixture's one file, so a value written by one and
 * read by the next can't come from the first one's memory. The file is also reached around the
 * data source: writeText() prepares it beforehand, and raw() and hasKey() look at the result. The
 * calls are coroutines, so a write is awaited before its result is checked.
 */
#include "prefstestsupport.h"

#include "support/delayedkeyvaluestore.h"
#include "app/data/localdatasource.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/vpnrepository.h"

#include <QSettings>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Version and build are one text, and the reset tests expect a change in either part to count as a
// new version.
const QString currentVersion = QStringLiteral("2.3.1+57");

// Records which keys were read, so a test can count how often a check ran.
class RecordingStore : public KeyValueStore
{
public:
    explicit RecordingStore(std::shared_ptr<KeyValueStore> inner)
        : inner_(std::move(inner))
    {
    }

    // Keys in the order of the calls, repeats included. Only reads are noted; writes and removals
    // go straight to the inner store.
    QStringList reads;

    // This is no coroutine itself: it notes the key at once and hands back the inner store's task,
    // so a read counts even before its result is there.
    QCoro::Task<std::optional<QString>> getString(QString key) override
    {
        reads.append(key);
        return inner_->getString(key);
    }
    QCoro::Task<std::optional<bool>> getBool(QString key) override
    {
        reads.append(key);
        return inner_->getBool(key);
    }
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override
    {
        reads.append(key);
        return inner_->getStringList(key);
    }
    QCoro::Task<> setString(QString key, QString value) override { return inner_->setString(key, value); }
    QCoro::Task<> setBool(QString key, bool value) override { return inner_->setBool(key, value); }
    QCoro::Task<> setStringList(QString key, QStringList value) override
    {
        return inner_->setStringList(key, value);
    }
    QCoro::Task<> remove(QString key) override { return inner_->remove(key); }

private:
    std::shared_ptr<KeyValueStore> inner_;
};

// GoogleTest builds a new fixture for each test, so the file and the credentials are fresh every
// time. Within a test all data sources from source() share both.
class PreferencesTest : public ::testing::Test
{
protected:
    // Makes a new data source on each call, which stands for a new start of the program. Another
    // version stands for a start after an update.
    std::shared_ptr<LocalDataSource> source(const QString &version = currentVersion)
    {
        return std::make_shared<LocalDataSource>(file.store(), credentials, version);
    }

    // What another reader of the file sees under `key`.
    QVariant raw(const QString &key) const
    {
        QSettings settings(file.path(), QSettings::NativeFormat);
        return settings.value(key);
    }
    // Needed beside raw(), which gives an invalid QVariant for a missing key but also for a stored
    // "@Invalid()".
    bool hasKey(const QString &key) const
    {
        QSettings settings(file.path(), QSettings::NativeFormat);
        return settings.contains(key);
    }

    PreferenceFile file;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
};

} // namespace

TEST_F(PreferencesTest, FirstRunGivesTheDefaults)
{
    auto local = source();
    // Routing is the one list here whose default isn't empty, so "never set" and "set to nothing"
    // must be told apart when it is read.
    EXPECT_EQ(await(local->getRoutingCategories()), (QStringList{"russian", "banks"}));
    EXPECT_FALSE(await(local->getIpv6SupportStatus()));
    EXPECT_EQ(await(local->getSelectedServerHost()), std::nullopt);
    EXPECT_EQ(await(local->getAllowedVpnApps()), QStringList{});
    EXPECT_EQ(await(local->getSubscriptionJson()), std::nullopt);
    EXPECT_EQ(await(local->getConnectionHistoryJson()), std::nullopt);
    EXPECT_EQ(await(local->getSudoPassword()), std::nullopt);
    EXPECT_EQ(await(local->getAppLanguage()), std::nullopt);
    EXPECT_EQ(await(local->getAppearanceTheme()), std::nullopt);
    EXPECT_EQ(await(local->getAppearanceTextScale()), std::nullopt);
    EXPECT_FALSE(await(local->getAppearanceScrollIndicator()));
}

// Each value is written by one data source and read back by another over a fresh store on
// the same file, and it sits in the file under its documented key.
TEST_F(PreferencesTest, ValuesRoundTripUnderTheirKeys)
{
    // Both functions take the data source as an argument, so the loop can give the writing and the
    // reading a different one.
    struct Case
    {
        const char *key;
        std::function<QCoro::Task<>(LocalDataSource &)> write;
        std::function<void(LocalDataSource &)> check;
    };
    // Commas, quotes and "#" are here because an INI file gives them a meaning of its own: an
    // unquoted comma, for one, would turn the text into a list.
    const QString json = QStringLiteral(R"({"url":"https://example.com/sub?a=1,b=2","servers":["vless://x@h:1#A, B"]})");
    const std::vector<Case> cases = {
        {"routing_geo_categories", [](LocalDataSource &l) { return l.setRoutingCategories({"adult", "ads"}); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getRoutingCategories()), (QStringList{"adult", "ads"})); }},
        {"ipv6_support_status", [](LocalDataSource &l) { return l.setIpv6SupportStatus(true); },
         [](LocalDataSource &l) { EXPECT_TRUE(await(l.getIpv6SupportStatus())); }},
        {"subscription_json", [json](LocalDataSource &l) { return l.setSubscriptionJson(json); },
         [json](LocalDataSource &l) { EXPECT_EQ(await(l.getSubscriptionJson()), json); }},
        {"selected_server_host", [](LocalDataSource &l) { return l.setSelectedServerHost(QString("node-7")); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getSelectedServerHost()), QString("node-7")); }},
        {"connection_history_json", [](LocalDataSource &l) { return l.setConnectionHistoryJson("[]"); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getConnectionHistoryJson()), QString("[]")); }},
        {"allowed_vpn_apps", [](LocalDataSource &l) { return l.setAllowedVpnApps({"com.a", "com.b"}); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getAllowedVpnApps()), (QStringList{"com.a", "com.b"})); }},
        {"app_language", [](LocalDataSource &l) { return l.setAppLanguage("ru"); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getAppLanguage()), QString("ru")); }},
        {"appearance_theme", [](LocalDataSource &l) { return l.setAppearanceTheme("terra"); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getAppearanceTheme()), QString("terra")); }},
        {"appearance_text_scale", [](LocalDataSource &l) { return l.setAppearanceTextScale("large"); },
         [](LocalDataSource &l) { EXPECT_EQ(await(l.getAppearanceTextScale()), QString("large")); }},
        {"appearance_scroll_indicator", [](LocalDataSource &l) { return l.setAppearanceScrollIndicator(true); },
         [](LocalDataSource &l) { EXPECT_TRUE(await(l.getAppearanceScrollIndicator())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The temporary pointer from source() lives until the end of the whole statement, so the
        // data source outlasts the task being awaited.
        await(c.write(*source()));
        c.check(*source());
        EXPECT_TRUE(hasKey(QString::fromLatin1(c.key)));
    }
}

// What a later run reads from the INI file that Linux keeps (no types in it): a one-member
// list comes back as plain text, an empty list as "@Invalid()", booleans as words.
TEST_F(PreferencesTest, ReadsTheFileAsALaterRunSeesIt)
{
    // ipv6_reset_version equals currentVersion on purpose. With another value the first IPv6 read
    // would reset the setting, and the true stored here would come back as false.
    file.writeText("[General]\n"
                   "routing_geo_categories=ads\n"
                   "allowed_vpn_apps=@Invalid()\n"
                   "ipv6_reset_version=2.3.1+57\n"
                   "ipv6_support_status=true\n"
                   "appearance_scroll_indicator=false\n"
                   "subscription_json=\"{\\\"a\\\": 1, \\\"b\\\": 2}\"\n");
    auto local = source();
    EXPECT_EQ(await(local->getRoutingCategories()), QStringList{"ads"});
    EXPECT_EQ(await(local->getAllowedVpnApps()), QStringList{});
    EXPECT_TRUE(await(local->getIpv6SupportStatus()));
    EXPECT_FALSE(await(local->getAppearanceScrollIndicator()));
    EXPECT_EQ(await(local->getSubscriptionJson()), QString(R"({"a": 1, "b": 2})"));
}

// An empty list is a choice of its own. If it were stored by removing the key, the next read would
// give the defaults "russian" and "banks" again.
TEST_F(PreferencesTest, AnEmptyRoutingListStaysEmpty)
{
    await(source()->setRoutingCategories({}));
    EXPECT_EQ(await(source()->getRoutingCategories()), QStringList{});
    EXPECT_TRUE(hasKey("routing_geo_categories"));
}

TEST_F(PreferencesTest, EmptyOrNoSelectedServerRemovesTheKey)
{
    const std::vector<std::optional<QString>> clearing = {QString(""), std::nullopt};
    for (const auto &value : clearing) {
        SCOPED_TRACE(value ? "empty text" : "none");
        // Sets a server anew for each way of clearing, so the second pass doesn't find the key
        // already gone.
        await(source()->setSelectedServerHost(QString("node-1")));
        ASSERT_TRUE(hasKey("selected_server_host"));
        await(source()->setSelectedServerHost(value));
        EXPECT_FALSE(hasKey("selected_server_host"));
        EXPECT_EQ(await(source()->getSelectedServerHost()), std::nullopt);
    }
}

TEST_F(PreferencesTest, AStoredEmptySelectedServerReadsAsNone)
{
    // The setter removes the key for empty text, so this state has to be written into the file by
    // hand.
    file.writeText("[General]\nselected_server_host=\n");
    EXPECT_EQ(await(source()->getSelectedServerHost()), std::nullopt);
}

TEST_F(PreferencesTest, RemovingTheSubscriptionForgetsTheSelectedServer)
{
    // app_language has nothing to do with the subscription; it is there to show that the removal
    // doesn't empty the whole file.
    file.writeText("[General]\n"
                   "subscription_json={}\n"
                   "selected_server_host=node-1\n"
                   "onboarding_completed=true\n"
                   "app_language=ru\n");
    await(source()->removeSubscriptionJson());
    EXPECT_FALSE(hasKey("subscription_json"));
    EXPECT_FALSE(hasKey("selected_server_host"));
    EXPECT_FALSE(hasKey("onboarding_completed"));
    EXPECT_EQ(raw("app_language"), QVariant(QString("ru")));
}

TEST_F(PreferencesTest, Ipv6IsResetOnceForEveryNewVersion)
{
    struct Case
    {
        const char *name;
        // None means that the key is left out of the file.
        std::optional<QString> lastResetVersion;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"same version and build", QString("2.3.1+57"), true},
        {"older version", QString("2.3.0+57"), false},
        {"same version, other build", QString("2.3.1+56"), false},
        {"never reset", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings(file.path(), QSettings::NativeFormat);
        // The cases share one file, and each check leaves ipv6_reset_version at the current
        // version. Without clearing, "never reset" would find that value and keep the setting on.
        settings.clear();
        settings.setValue("ipv6_support_status", true);
        if (c.lastResetVersion)
            settings.setValue("ipv6_reset_version", *c.lastResetVersion);
        // Writes the prepared values out before the data source opens its own store on the file.
        settings.sync();

        EXPECT_EQ(await(source(currentVersion)->getIpv6SupportStatus()), c.expected);
        // The version is recorded after a reset and is still the same where none was needed.
        EXPECT_EQ(raw("ipv6_reset_version"), QVariant(currentVersion));
    }
}

TEST_F(PreferencesTest, Ipv6ChoiceSurvivesUntilTheNextUpdate)
{
    // No reset version is stored yet, so the reset comes first and records 1.0.0+1, and then true
    // is written. The next source finds 1.0.0+1 and keeps true; the last one compares it with
    // 1.0.1+2 and resets to false.
    await(source("1.0.0+1")->setIpv6SupportStatus(true));
    EXPECT_TRUE(await(source("1.0.0+1")->getIpv6SupportStatus())); // a later start of the same build
    EXPECT_FALSE(await(source("1.0.1+2")->getIpv6SupportStatus())); // after an update
}

// Calls that arrive while the reset is still under way wait for that one run; later calls do
// not check again, even when the stored version changes under them.
TEST_F(PreferencesTest, Ipv6ResetRunsOncePerProcess)
{
    file.writeText("[General]\nipv6_support_status=true\nipv6_reset_version=1.0.0+1\n");
    // The recorder is outermost and sees the data source's own reads. The delay below it keeps the
    // reset unfinished while the second call arrives.
    auto recording = std::make_shared<RecordingStore>(std::make_shared<DelayedKeyValueStore>(file.store(), 50ms));
    LocalDataSource local(recording, credentials, currentVersion);

    // QCoro tasks start running when they are called, so both calls are under way before either is
    // awaited.
    auto first = local.getIpv6SupportStatus();
    auto second = local.setIpv6SupportStatus(true);
    // The stored 1.0.0+1 differs from 2.3.1+57, so the first call sees the reset value. The second
    // must write its true after the reset; written earlier, it would be overwritten and the read
    // below would give false.
    EXPECT_FALSE(await(std::move(first)));
    await(std::move(second));
    EXPECT_TRUE(await(local.getIpv6SupportStatus()));

    // The temporary QSettings saves when it is destroyed at the end of the statement. A second
    // check would now find 0.0.1+1, reset again and turn the next read to false.
    QSettings(file.path(), QSettings::NativeFormat).setValue("ipv6_reset_version", "0.0.1+1");
    EXPECT_TRUE(await(local.getIpv6SupportStatus()));
    EXPECT_EQ(recording->reads.count("ipv6_reset_version"), 1);
}

TEST_F(PreferencesTest, AValueOfTheWrongTypeFailsTheRead)
{
    struct Case
    {
        const char *name;
        QByteArray line;
        std::function<void(LocalDataSource &)> read;
    };
    // QSettings turns these lines into other types: the unquoted comma makes a list, and "@Size(1
    // 2)" a QSize. The word "sometimes" stays text but is no boolean.
    const std::vector<Case> cases = {
        {"boolean holding a word", "appearance_scroll_indicator=sometimes",
         [](LocalDataSource &l) { await(l.getAppearanceScrollIndicator()); }},
        {"text holding a list", "subscription_json=a, b",
         [](LocalDataSource &l) { await(l.getSubscriptionJson()); }},
        {"list holding a size", "routing_geo_categories=@Size(1 2)",
         [](LocalDataSource &l) { await(l.getRoutingCategories()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceFile fresh; // a file of its own: QSettings keeps what it parsed per file
        fresh.writeText("[General]\n" + c.line + "\n");
        LocalDataSource local(fresh.store(), credentials, currentVersion);
        // The read must throw and not quietly give the default, which would hide a damaged
        // setting.
        EXPECT_THROW(c.read(local), PreferenceError);
    }
}

TEST_F(PreferencesTest, AStoreThatCannotBeWrittenFailsTheWrite)
{
    // A regular file where the folder of the preference file should be: no one can write there,
    // root included.
    const QString blocker = file.dir().filePath("not-a-folder");
    QFile(blocker).open(QIODevice::WriteOnly);
    // The data source is built outside the EXPECT_THROW, so the impossible path must do no harm
    // until something is written.
    LocalDataSource local(std::make_shared<SettingsKeyValueStore>(blocker + "/preferences.conf"), credentials,
                          currentVersion);
    EXPECT_THROW(await(local.setAppLanguage("en")), PreferenceError);
}

// The tunnel service reads the settings through VpnRepository: the same stored values.
TEST_F(PreferencesTest, TheTunnelsSettingsAreTheStoredOnes)
{
    auto local = source();
    await(local->setRoutingCategories({"ads"}));
    await(local->setIpv6SupportStatus(true));
    // A second data source, seen only through the interface, so what it reads was not kept in
    // memory by `local`.
    const std::shared_ptr<VpnRepository> tunnelSettings = source();
    await(tunnelSettings->setSudoPassword("secret"));

    EXPECT_EQ(await(tunnelSettings->getRoutingCategories()), QStringList{"ads"});
    EXPECT_TRUE(await(tunnelSettings->getIpv6SupportStatus()));
    // The password is found by a third data source because all of them hold the fixture's one
    // credential store.
    EXPECT_EQ(await(source()->getSudoPassword()), QString("secret"));
}

// The start-up test puts a slow store in place this way; the data source built without
// arguments, as the registry builds it, must take it.
TEST_F(PreferencesTest, ADefaultStoreSetByATestIsUsed)
{
    auto delayed = std::make_shared<DelayedKeyValueStore>(file.store(), 10ms);
    // Both defaults are shared by the whole process. They must be set before the data source is
    // built, and are put back to null afterwards so that later tests don't get this test's stores.
    KeyValueStore::setDefaultForTests(delayed);
    CredentialStore::setDefaultForTests(credentials);
    LocalDataSource local;
    await(local.setAppearanceTheme("aurora"));
    KeyValueStore::setDefaultForTests(nullptr);
    CredentialStore::setDefaultForTests(nullptr);

    // The value in the fixture's own file shows that the write went through the delayed store.
    EXPECT_EQ(raw("appearance_theme"), QVariant(QString("aurora")));
}
