// Drives the real program in a real X window (the test runs under its own Xvfb).
#include "support/programundertest.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <csignal>
#include <gtest/gtest.h>

namespace {

using corvane::test::Profile;
using corvane::test::shotPath;

// A fresh profile of its own for each start.
struct OwnProfile
{
    Profile profile;
};

class Program : private OwnProfile, public corvane::test::Program
{
public:
    explicit Program(const QString &screenshot, const QMap<QString, QString> &env = {})
        : corvane::test::Program(profile, screenshot, env)
    { }
};

QString run(const QString &program, const QStringList &args)
{
    return corvane::test::runTool(program, args);
}

int field(const QString &text, const QString &label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s+(-?\\d+)"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(HostWindow, OpensCentredAtItsFixedSizeAndDrawsTheFirstFrame)
{
    const QString shot = shotPath("first-frame");
    QFile::remove(shot);
    Program app(shot);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();

    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Corvane VPS")});
    const QString root = run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const int screenW = field(root, QStringLiteral("Width"));
    const int screenH = field(root, QStringLiteral("Height"));
    EXPECT_EQ(field(info, QStringLiteral("Width")), 480) << info.toStdString();
    EXPECT_EQ(field(info, QStringLiteral("Height")), 820);
    // No window manager runs under Xvfb, so the frame is the window and the available area is
    // the whole screen.
    EXPECT_EQ(field(info, QStringLiteral("Absolute upper-left X")), (screenW - 480) / 2);
    EXPECT_EQ(field(info, QStringLiteral("Absolute upper-left Y")), (screenH - 820) / 2);

    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.size(), QSize(480, 820));

    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit());
}

TEST(HostQuit, SigtermWaitsForALateAnswerAndQuitsOnIt)
{
    Program app(shotPath("quit-late"), {{QStringLiteral("CORVANE_TEST_SHUTDOWN_DELAY_MS"), QStringLiteral("3000")}});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1);
    EXPECT_EQ(app.count(QStringLiteral("host: shutdown handshake finished (library answered)")), 1)
        << app.output.toStdString();
}

TEST(HostQuit, SighupRunsTheSameHandshakeAsSigterm)
{
    // A closed terminal or the end of the user's session.
    Program app(shotPath("quit-hangup"));
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    app.signal(SIGHUP);
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1) << app.output.toStdString();
    EXPECT_EQ(app.count(QStringLiteral("host: shutdown handshake finished (library answered)")), 1);
}

TEST(HostQuit, QuitsAtTheLimitWhenTheLibraryNeverAnswers)
{
    Program app(shotPath("quit-never"), {{QStringLiteral("CORVANE_TEST_SHUTDOWN_DELAY_MS"), QStringLiteral("never")}});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    app.signal(SIGINT);
    ASSERT_TRUE(app.waitForExit(30000)) << app.output.toStdString();
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_EQ(app.count(QStringLiteral("host: shutdown handshake finished (timed out)")), 1)
        << app.output.toStdString();
}

TEST(HostQuit, RepeatedQuitRequestsSendOneHandshake)
{
    Program app(shotPath("quit-twice"), {{QStringLiteral("CORVANE_TEST_SHUTDOWN_DELAY_MS"), QStringLiteral("2000")}});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Lifecycle] Native prepareForShutdown received")));
    app.signal(SIGTERM);
    app.signal(SIGINT);
    ASSERT_TRUE(app.waitForExit(20000));
    EXPECT_EQ(app.count(QStringLiteral("host: quit requested")), 3);
    EXPECT_EQ(app.count(QStringLiteral("host: sending prepareForShutdown")), 1);
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1);
    EXPECT_EQ(app.count(QStringLiteral("host: terminating")), 1);
}

TEST(HostQuit, TheQuitShortcutRunsTheHandshake)
{
    Program app(shotPath("quit-shortcut"));
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Corvane VPS"),
                                    QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("key"),
                                    QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1) << app.output.toStdString();
}
