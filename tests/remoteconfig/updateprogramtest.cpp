// The update gate in the real program: a required update from the remote configuration covers
// whatever page is shown.
#include "fakeremoteconfigserver.h"
#include "support/programundertest.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace corvane::test;

TEST(UpdateProgram, AMandatoryUpdateFromTheEndpointOpensTheDialogOverTheHomePage)
{
    rctest::FakeRemoteConfigServer server;
    server.setValue(QStringLiteral("update_config_key"),
        QStringLiteral(R"({"version":"99.0.0","is_mandatory":true,"dialog_title":"Update required",)"
                       R"("dialog_body_text":"This version no longer connects.","accept_button_text":"Update",)"
                       R"("accept_button_url":"https://example.com/download"})"));
    Profile profile;
    // The address has to be in the profile before the program is created from it.
    profile.variables.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), server.url());
    Program program(profile, shotPath("update-program-first-frame"));

    // The program runs on its own, so the test follows it through its output, where this line
    // names the dialog that was opened.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("ui: dialog shown: updateRequiredDialog")))
        << program.output.toStdString();
    EXPECT_GE(server.requests(), 1);
    // This text is not expected to turn up, so the call serves as a pause of 500 ms before the
    // screen is saved.
    program.waitForOutput(QStringLiteral("never printed"), 500);
    saveScreen("update-program-mandatory");
}

TEST(UpdateProgram, NoDialogWhenTheInstalledVersionIsNewEnough)
{
    rctest::FakeRemoteConfigServer server;
    // The update is marked mandatory so that only the version comparison can keep the dialog away.
    server.setValue(QStringLiteral("update_config_key"), QStringLiteral(R"({"version":"0.0.1","is_mandatory":true})"));
    Profile profile;
    profile.variables.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), server.url());
    Program program(profile, shotPath("update-program-current"));

    ASSERT_TRUE(program.waitForOutput(QStringLiteral("host: screenshot saved"))) << program.output.toStdString();
    // Waits in up to 50 steps of 100 ms, about 5 seconds in all, and stops at the first request.
    // Without a request the missing dialog would prove nothing.
    for (int i = 0; i < 50 && server.requests() == 0; ++i)
        program.waitForOutput(QStringLiteral("never printed"), 100);
    ASSERT_GE(server.requests(), 1);
    // Here the wait is expected to run out: the dialog gets 1.5 seconds after the first request to
    // appear wrongly.
    EXPECT_FALSE(program.waitForOutput(QStringLiteral("ui: dialog shown: updateRequiredDialog"), 1500))
        << program.output.toStdString();
}

// The fake endpoint needs an event loop, the screen grab a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
