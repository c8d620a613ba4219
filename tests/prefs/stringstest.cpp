#include "prefstestsupport.h"

#include "app/text/applanguage.h"
#include "app/text/applanguagescope.h"
#include "app/services/language/applanguageservice.h"
#include "app/presentation/text/stringsqml.h"
#include "app/text/stringstable.h"
#include "support/delayedkeyvaluestore.h"
#include "app/data/memorycredentialstore.h"

#include <QSet>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// One Cyrillic character is enough for true, and an empty text gives false.
bool hasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// Runs `body` with the texts in one language, then puts `system` back.
void inLanguage(AppLanguage language, const std::function<void()> &body)
{
    // Has to come before `body`, which reads its texts from the shared scope.
    AppLanguageScope::instance().setCurrent(language);
    body();
    // Goes back to `system`, not to the language found on entry, so a nested call would leave the
    // rest of the outer body running under `system`.
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

// Puts a data source over the given key-value store and keeps credentials in memory, so these
// tests need no real credential store.
std::shared_ptr<LocalDataSource> repositoryOver(std::shared_ptr<KeyValueStore> store)
{
    return std::make_shared<LocalDataSource>(std::move(store), std::make_shared<MemoryCredentialStore>(), "1.0.0+1");
}

} // namespace

TEST(StringsTest, EveryPlainTextExistsInBothLanguages)
{
    const auto texts = S::plainTexts();
    EXPECT_EQ(texts.size(), 108u);

    QSet<QString> names;
    for (const S::PlainText &text : texts) {
        const QString name = QString::fromLatin1(text.name);
        SCOPED_TRACE(text.name);
        EXPECT_FALSE(names.contains(name)) << "listed twice";
        names.insert(name);

        QString english;
        QString russian;
        inLanguage(AppLanguage::english, [&] { english = text.text(); });
        inLanguage(AppLanguage::russian, [&] { russian = text.text(); });
        EXPECT_FALSE(english.trimmed().isEmpty());
        EXPECT_FALSE(russian.trimmed().isEmpty());
        EXPECT_FALSE(hasCyrillic(english)) << english.toStdString();
        if (name == u"settingsSectionVpn") {
            EXPECT_EQ(english, "VPN");
            EXPECT_EQ(russian, "VPN");
        } else {
            EXPECT_TRUE(hasCyrillic(russian)) << russian.toStdString();
        }
    }
}

// Texts whose punctuation is easy to get wrong.
TEST(StringsTest, PunctuationIsKept)
{
    inLanguage(AppLanguage::english, [] {
        EXPECT_EQ(S::vpnServiceStartFailed(), R"(Could not start the VPN service. See "Connection logs" for details.)");
        // A single ellipsis character; three full stops would not compare equal.
        EXPECT_EQ(S::importingSubscription(), "Loading configuration\u2026");
        EXPECT_EQ(S::subscriptionUrlMissing(), "No subscription link saved \u2014 add one to refresh the list.");
    });
    inLanguage(AppLanguage::russian, [] {
        EXPECT_EQ(S::vpnServiceStartFailed(), "Не удалось запустить службу VPN. Подробности — в «Логах подключения».");
        EXPECT_EQ(S::importingSubscription(), "Загружаем конфигурацию…");
    });
}

TEST(StringsTest, TextsWithParametersInBothLanguages)
{
    struct Case
    {
        // A function and not a finished string, because the same case is built twice, once under
        // each language.
        std::function<QString()> make;
        const char *english;
        const char *russian;
    };
    // The numbers must appear as plain digits: 1234567 and 12000 carry no group separators in
    // either language, and a count of 0 is written out.
    const std::vector<Case> cases = {
        {[] { return S::pingResult(3, 10); }, "3 of 10 available", "Доступно 3 из 10"},
        {[] { return S::pingResult(0, 1234567); }, "0 of 1234567 available", "Доступно 0 из 1234567"},
        {[] { return S::connectFailed("timeout"); }, "Could not connect: timeout", "Не удалось подключиться: timeout"},
        {[] { return S::serverReturnedHttp(503); }, "The service returned HTTP 503.", "Сервис вернул HTTP 503."},
        {[] { return S::trafficRemaining("1.5 GB"); }, "1.5 GB left", "Осталось 1.5 GB"},
        {[] { return S::logsFilteredOut(12000); }, "12000 entries hidden by filters", "Скрыто фильтрами: 12000"},
        {[] { return S::coreVersion("25.1.30"); }, "Xray core 25.1.30", "Ядро Xray 25.1.30"},
        {[] { return S::appVersion("2.3.1 (57)"); }, "Version 2.3.1 (57)", "Версия 2.3.1 (57)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.english);
        inLanguage(AppLanguage::english, [&] { EXPECT_EQ(c.make(), QString::fromUtf8(c.english)); });
        inLanguage(AppLanguage::russian, [&] { EXPECT_EQ(c.make(), QString::fromUtf8(c.russian)); });
    }
}

// The stored preference against the system's preferred locales, through the real load.
TEST(StringsTest, LanguageRuleOverStoredValueAndLocales)
{
    struct Case
    {
        // With nullopt no app_language line is written to the file.
        std::optional<QByteArray> stored;
        QStringList locales;
        bool russian;
    };
    const QStringList enThenRu{"en-US", "ru-RU"};
    // Only the exact values "en" and "ru" decide alone. Anything else falls through to the
    // locales, where a Russian entry at any position gives Russian: "EN" on ru-RU ends in Russian,
    // "RU" on en-US in English, and en-US followed by ru-RU in Russian. Ukrainian does not count
    // as Russian, and an empty list gives English.
    const std::vector<Case> cases = {
        {std::nullopt, enThenRu, true},
        {std::nullopt, {"en-US", "de-DE"}, false},
        {std::nullopt, {}, false},
        {std::nullopt, {"ru_RU"}, true},
        {std::nullopt, {"uk-UA", "en-GB"}, false},
        {QByteArray("en"), {"ru-RU"}, false},
        {QByteArray("ru"), {"en-US"}, true},
        {QByteArray("EN"), {"ru-RU"}, true},
        {QByteArray("english"), enThenRu, true},
        {QByteArray(""), enThenRu, true},
        {QByteArray(""), {"en-US"}, false},
        {QByteArray(" ru"), {"en-US"}, false},
        {QByteArray("RU"), {"en-US"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.stored ? "stored \"" + *c.stored + "\"" : QByteArray("nothing stored")).toStdString() + " on "
                     + c.locales.join(',').toStdString());
        // A new file for each case, so no stored value carries over to the next one.
        PreferenceFile file;
        // Quoted, or the INI reader would trim the spaces of " ru".
        file.writeText("[General]\n" + (c.stored ? "app_language=\"" + *c.stored + "\"\n" : QByteArray()));
        AppLanguageScope::instance().setCurrent(AppLanguage::english); // something the load must replace

        AppLanguageService service(repositoryOver(file.store()));
        await(service.load());

        // The locales are passed in, which keeps the result independent of the machine the test
        // runs on.
        EXPECT_EQ(appUseRu(AppLanguageScope::instance().current(), c.locales), c.russian);
    }
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

// Run by the ctest entry that gives the process English then Russian as preferred locales.
TEST(SystemLocales, WholeListCounts)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_SYSTEM_LOCALES"))
        GTEST_SKIP() << "needs the locale environment of its own ctest entry";
    // Stops here on an empty list, since first() below needs an element.
    ASSERT_FALSE(systemPreferredLocales().isEmpty());
    // English has to lead the list; otherwise the Russian result below would not show that later
    // entries count.
    EXPECT_EQ(QLocale(systemPreferredLocales().first()).language(), QLocale::English);
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
    EXPECT_TRUE(appUseRu());
    EXPECT_EQ(S::addKey(), "Добавить ключ");
}

// Start-up stops waiting after 800 ms; a store that answers later must still set the language.
TEST(StringsTest, ALateLoadStillSetsTheLanguage)
{
    PreferenceFile file;
    file.writeText("[General]\napp_language=ru\n");
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
    AppLanguageService service(repositoryOver(std::make_shared<DelayedKeyValueStore>(file.store(), 300ms)));

    auto load = service.load();
    // The store answers after 300 ms, so load() has returned its task while the language is still
    // untouched.
    EXPECT_EQ(AppLanguageScope::instance().current(), AppLanguage::system);
    await(std::move(load));
    EXPECT_EQ(AppLanguageScope::instance().current(), AppLanguage::russian);
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

TEST(StringsTest, QmlTextsFollowTheLanguage)
{
    inLanguage(AppLanguage::english, [] {
        QmlHarness qml;
        auto object = qml.create("import QtQml\nimport Corvane\n"
                                 "QtObject {\n"
                                 "  property string plain: Strings.settings\n"
                                 "  property string language: Strings.language\n"
                                 "  property bool useRu: Strings.useRu\n"
                                 "  property string ping: Strings.pingResult.arg(3).arg(10)\n"
                                 "}\n");
        // A failed assertion returns from this lambda only; inLanguage still resets the language
        // afterwards.
        ASSERT_TRUE(object);
        EXPECT_EQ(object->property("plain").toString(), "Settings");
        EXPECT_EQ(object->property("language").toString(), "english");

        // Switched while the object exists: the bindings must be evaluated again by themselves, as
        // nothing recreates the object.
        AppLanguageScope::instance().setCurrent(AppLanguage::russian);
        EXPECT_EQ(object->property("plain").toString(), "Настройки");
        EXPECT_EQ(object->property("language").toString(), "russian");
        EXPECT_TRUE(object->property("useRu").toBool());
        EXPECT_EQ(object->property("ping").toString(), "Доступно 3 из 10");
        EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join('\n').toStdString();
    });

    // Every plain text is a property of the QML object.
    const QMetaObject *strings = StringsQml::instance().metaObject();
    // indexOfProperty gives -1 for an unknown name, so a text added to the table without a
    // matching QML property fails here by name.
    for (const S::PlainText &text : S::plainTexts())
        EXPECT_GE(strings->indexOfProperty(text.name), 0) << text.name;
}
