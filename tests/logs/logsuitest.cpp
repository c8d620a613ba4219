// The logs page in the real program, in a real X window driven with xdotool: a share whose
// export cannot be written (its name in the temporary folder is taken by a folder) says so in
// the message bar, in the language of the program, and is filed as no crash.
#include "support/programundertest.h"

#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using namespace corvane::test;

const QPoint settingsButton(43, 29);
const QPoint menuButton(444, 30);

struct Language
{
    const char *code;
    const char *message;
};

class LogsShare : public ::testing::TestWithParam<Language>
{
};

TEST_P(LogsShare, AFailedShareSaysSoInTheMessageBar)
{
    const Language language = GetParam();
    Profile profile;
    profile.store(QStringLiteral("app_language"), QString::fromLatin1(language.code));
    const QString tmp = profile.root() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("/corvane-logs.txt")));
    Program app(profile, Launch { shotPath("logs-ui-start"), { { QStringLiteral("TMPDIR"), tmp } } });
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    app.settle(800);

    // Settings from the header, then the connection logs by Tab (past start at login) and Enter.
    app.click(settingsButton);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("ui: page shown: settingsPage"))) << app.output.toStdString();
    app.settle(500);
    app.key("Tab", 2);
    app.key("Return");
    app.settle(800);

    // The menu, then its second entry, "Share".
    app.click(menuButton);
    app.settle(500);
    app.key("Down", 2);
    app.setMark();
    app.key("Return");
    const QString message = QString::fromUtf8(language.message);
    ASSERT_TRUE(app.waitForMessage(message, 10000)) << app.output.toStdString();
    app.settle(400);
    app.shoot(QStringLiteral("logs-ui-share-failed-%1").arg(QLatin1String(language.code)));
    EXPECT_EQ(app.count(QStringLiteral("Uncaught")), 0) << app.output.toStdString();
    EXPECT_GT(app.count(QStringLiteral("Logs export could not be written")), 0) << app.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LogsShare,
    ::testing::Values(Language { "en", "Could not share the logs" }, Language { "ru", "Не удалось поделиться логами" }),
    [](const ::testing::TestParamInfo<Language> &info) { return std::string(info.param.code); });

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
