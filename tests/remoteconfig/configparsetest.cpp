// Reading the two remote values: the update policy and the get-a-key button.

#include "app/text/applanguagescope.h"
#include "app/text/stringstable.h"
#include "app/services/ads/adconfig.h"
#include "app/services/update/updateconfig.h"

#include <corvane/buildsettings.h>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The title and the two button texts have built-in Russian fallbacks, while the body text, the
// version and the store address fall back to an empty string. QString() on the expected side also
// matches an empty string that is not null, because Qt compares the two as equal.
TEST(UpdateConfigParsing, AbsentKeysTakeTheirDefaults)
{
    const UpdateConfig config = UpdateConfig::fromJson(QStringLiteral("{}"));
    EXPECT_FALSE(config.isMandatory);
    EXPECT_EQ(config.dialogTitle, QStringLiteral("Необходимо обновиться"));
    EXPECT_EQ(config.acceptButtonText, QStringLiteral("Обновить"));
    EXPECT_EQ(config.cancelButtonText, QStringLiteral("Позже"));
    EXPECT_EQ(config.dialogBodyText, QString());
    EXPECT_EQ(config.version, QString());
    EXPECT_EQ(config.resolveStoreUrl(), QString());
}

TEST(UpdateConfigParsing, ReadsEveryKey)
{
    // Each address is different, so the checks below can tell which key ended up in which field.
    // unknown_key checks that a key the parser does not know is ignored instead of causing a
    // rejection.
    const UpdateConfig config = UpdateConfig::fromJson(QStringLiteral(R"({
        "is_mandatory": true, "dialog_title": "Update", "accept_button_text": "Go",
        "cancel_button_text": "Later", "dialog_body_text": "Body", "version": "2.1.0",
        "accept_button_url": "https://example.com/all", "accept_button_url_android": "https://example.com/a",
        "accept_button_url_ios": "https://example.com/i", "accept_button_url_macos": "https://example.com/m",
        "accept_button_url_windows": "https://example.com/w", "unknown_key": 5})"));
    EXPECT_TRUE(config.isMandatory);
    EXPECT_EQ(config.dialogTitle, QStringLiteral("Update"));
    EXPECT_EQ(config.acceptButtonText, QStringLiteral("Go"));
    EXPECT_EQ(config.cancelButtonText, QStringLiteral("Later"));
    EXPECT_EQ(config.dialogBodyText, QStringLiteral("Body"));
    EXPECT_EQ(config.version, QStringLiteral("2.1.0"));
    EXPECT_EQ(config.acceptButtonUrlAndroid, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(config.acceptButtonUrlWindows, QStringLiteral("https://example.com/w"));
    // All five addresses are present here, and the macOS one is chosen over the general one that
    // ends in /all.
    EXPECT_EQ(config.resolveStoreUrl(), QStringLiteral("https://example.com/m"));
}

TEST(UpdateConfigParsing, NullCountsAsAbsent)
{
    // An explicit null is treated like a missing key for a boolean, a text and an address alike.
    // Other values of the wrong type throw, as UpdateConfigRejects shows.
    const UpdateConfig config = UpdateConfig::fromJson(
        QStringLiteral(R"({"is_mandatory": null, "dialog_title": null, "accept_button_url": null})"));
    EXPECT_FALSE(config.isMandatory);
    EXPECT_EQ(config.dialogTitle, QStringLiteral("Необходимо обновиться"));
    // The address is an optional, so null leaves it without a value instead of turning it into
    // text.
    EXPECT_FALSE(config.acceptButtonUrl.has_value());
}

class UpdateConfigRejects : public ::testing::TestWithParam<const char *>
{
};

TEST_P(UpdateConfigRejects, TheWholeValue)
{
    // One bad field makes fromJson() throw for the whole object, so a caller gets no partly filled
    // config.
    EXPECT_THROW(UpdateConfig::fromJson(QString::fromUtf8(GetParam())), UpdateConfigFormatError);
}

// The cases cover a string or a number in place of a boolean, a number or an array in place of
// text, an object as an address, JSON whose top level is not an object, and text that is not JSON.
INSTANTIATE_TEST_SUITE_P(WrongTypes, UpdateConfigRejects,
    ::testing::Values(R"({"is_mandatory": "true"})", R"({"is_mandatory": 1})", R"({"version": 2})",
        R"({"dialog_title": ["a"]})", R"({"accept_button_url_macos": {}})", R"(["version"])", R"("1.2.3")", "not json",
        ""));

struct StoreUrlCase
{
    const char *json;
    const char *expected;
};

class StoreUrl : public ::testing::TestWithParam<StoreUrlCase>
{
};

TEST_P(StoreUrl, MacosFirstThenGeneral)
{
    EXPECT_EQ(UpdateConfig::fromJson(QString::fromUtf8(GetParam().json)).resolveStoreUrl(),
        QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, StoreUrl,
    ::testing::Values(
        StoreUrlCase { R"({"accept_button_url": "https://g", "accept_button_url_macos": "https://m"})", "https://m" },
        StoreUrlCase { R"({"accept_button_url": "https://g", "accept_button_url_macos": ""})", "https://g" },
        StoreUrlCase { R"({"accept_button_url": "https://g", "accept_button_url_ios": "https://i"})", "https://g" },
        // Not trimmed: a blank address is still an address.
        StoreUrlCase { R"({"accept_button_url_macos": " ", "accept_button_url": "https://g"})", " " },
        StoreUrlCase { R"({"accept_button_url_windows": "https://w"})", "" }));

// The fallback title depends on a process-wide language, so each test starts in English and gives
// the setting back afterwards. The first test below ends in Russian, which would otherwise carry
// over to later tests.
class AdConfigParsing : public ::testing::Test
{
protected:
    void SetUp() override { AppLanguageScope::instance().setCurrent(AppLanguage::english); }
    void TearDown() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }
};

TEST_F(AdConfigParsing, TitlesAndLinksFallBackWhenAbsentOrBlank)
{
    // Outer spaces are cut from titles and links, so "  Ключ  " is read as "Ключ". The English
    // title consists of three spaces, counts as blank after trimming and gives way to the
    // fallback.
    const AdConfig config = AdConfig::fromJson(QStringLiteral(
        R"({"show": true, "title_ru": "  Ключ  ", "title_en": "   ", "link_ru": "https://ru.example/key ", "link_en": ""})"));
    EXPECT_TRUE(config.show);
    EXPECT_EQ(config.title(true), QStringLiteral("Ключ"));
    EXPECT_EQ(config.title(false), QStringLiteral("Get a key"));
    EXPECT_EQ(config.link(true), QStringLiteral("https://ru.example/key"));
    EXPECT_EQ(config.link(false), QString::fromUtf8(build::offerUrl));

    // The fallback title follows the language of the texts, not `useRu`.
    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    // This is the same object that was parsed while English was current, so the fallback is looked
    // up when title() is called and not stored during parsing.
    EXPECT_EQ(config.title(false), QStringLiteral("Получить ключ"));
}

TEST_F(AdConfigParsing, ShowWithoutTitlesUsesTheDefaults)
{
    const AdConfig config = AdConfig::fromJson(QStringLiteral(R"({"show": true})"));
    EXPECT_EQ(config.title(false), S::getKeyAd());
    // A link that the value does not give becomes the offer address from the build settings.
    EXPECT_EQ(config.link(true), QString::fromUtf8(build::offerUrl));
}

class AdConfigRejects : public ::testing::TestWithParam<const char *>
{
};

TEST_P(AdConfigRejects, TheWholeValue)
{
    EXPECT_THROW(AdConfig::fromJson(QString::fromUtf8(GetParam())), AdConfigFormatError);
}

// Unlike the keys of the update policy, show is required: leaving it out, or giving null or the
// string "true", rejects the value. A wrongly typed title or link does so too, even with a valid
// show.
INSTANTIATE_TEST_SUITE_P(Unusable, AdConfigRejects,
    ::testing::Values(R"({"title_en": "Key"})", R"({"show": "true"})", R"({"show": null})",
        R"({"show": true, "title_ru": 5})", R"({"show": true, "link_en": false})", R"([true])", "{", ""));

} // namespace
