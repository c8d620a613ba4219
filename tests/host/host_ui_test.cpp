// Drives the real program in a real X window (the test runs under its own Xvfb).
#include "support/programundertest.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <csignal>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using corvane::test::Profile;
using corvane::test::shotPath;

// A fresh profile of its own for each start.
struct OwnProfile
{
    Profile profile;
};

// OwnProfile is a base rather than a member because bases are built before members, in the order
// listed. The profile therefore exists when the launcher's constructor receives it, and is
// destroyed only after the launcher is done.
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

// Reads the first whole number after "label:", so "Width: 480" gives 480. The sign is optional
// because a window can lie left of or above the screen. A missing label gives -1, so a tool that
// printed nothing shows up as a failed comparison with the expected size.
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
    // An image left by an earlier run would satisfy the checks below even if this start saved
    // nothing.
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
    // For a screen of 1280 by 1024 the two positions come to (1280 - 480) / 2 = 400 and (1024 -
    // 820) / 2 = 102.
    EXPECT_EQ(field(info, QStringLiteral("Absolute upper-left Y")), (screenH - 820) / 2);

    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.size(), QSize(480, 820));

    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit());
}

TEST(HostQuit, SigtermWaitsForALateAnswerAndQuitsOnIt)
{
    // The delay has to stay below the handshake's own time limit, or the log would report a
    // timeout instead of the library's answer.
    Program app(shotPath("quit-late"), {{QStringLiteral("CORVANE_TEST_SHUTDOWN_DELAY_MS"), QStringLiteral("3000")}});
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved")));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    // A process killed by an unhandled SIGTERM is reported as CrashExit, so this shows that the
    // signal was turned into an ordinary quit.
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
    // This wait must be longer than the handshake's limit, since here only that limit ends the
    // program. Running into it still counts as a regular end, with exit code 0.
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
    // Waiting for this line puts the next two signals inside the 2000 ms in which the handshake is
    // open. It also shows that the first SIGTERM has been handled: identical signals still pending
    // would merge into one, and the count of three requests would fall short.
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
    // Without a window manager nothing gives the window the keyboard focus, so xdotool sets it,
    // and --sync holds the key press back until the focus has arrived.
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Corvane VPS"),
                                    QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("key"),
                                    QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForExit(20000)) << app.output.toStdString();
    EXPECT_EQ(app.count(QStringLiteral("[Lifecycle] Native prepareForShutdown received")), 1) << app.output.toStdString();
}

// The launcher's own check, on the output of a real start with lines added to it: a framework
// error fails the test, and so does a QML warning, unless the test announced it.
struct OutputCase
{
    const char *name;
    const char *line;
    const char *allowed; // pattern given to allowWarning, or none
    bool fails;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramOutputCheck : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(ProgramOutputCheck, FailsOnInterfaceProblemsTheTestDidNotExpect)
{
    const OutputCase &c = GetParam();
    // The whole start sits in a lambda so that app is also destroyed inside it. The expected
    // failure text comes from none of the checks written here but from the launcher, at the latest
    // when app goes out of scope, and it must be raised before the lambda returns to be caught.
    const auto run = [&c] {
        Program app(shotPath("output-check"));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
        // The real output must hold no problem of its own, so that the count taken further down
        // belongs to the added line alone.
        EXPECT_TRUE(app.unexpectedLines().isEmpty()) << app.unexpectedLines().join(u'\n').toStdString();
        if (c.allowed != nullptr)
            app.allowWarning(QString::fromLatin1(c.allowed));
        // The leading line break keeps the added text on a line of its own even if the output so
        // far ends in the middle of one.
        app.output += QLatin1Char('\n') + QString::fromUtf8(c.line) + QLatin1Char('\n');
        EXPECT_EQ(app.unexpectedLines().size(), c.fails ? 1 : 0);
    };
    // EXPECT_NONFATAL_FAILURE wants exactly one failure with this text, so a failed start or a
    // wrong line count inside the lambda still fails the test.
    if (c.fails)
        EXPECT_NONFATAL_FAILURE(run(), "the program reported interface problems");
    else
        run();
}

// EnginesOwnWarning lacks the "corvane.crash:" prefix and must be caught all the same. In
// AnnouncedWarningDoesNotCoverFrameworkErrors the pattern "CountryFlag" does match the line, yet
// the case fails, because an announcement excuses warnings only. The last argument turns each
// case's name into part of the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ProgramOutputCheck,
    ::testing::Values(
        OutputCase { "FrameworkError",
            "corvane.crash: A user-interface framework error occurred | QQmlError: qrc:/qt/qml/Corvane/qml/X.qml: "
            "No such file or directory",
            nullptr, true },
        OutputCase { "LoggedQmlWarning",
            "corvane.crash: QML warning | QQmlError: qrc:/qt/qml/Corvane/qml/home/TrafficBlock.qml:40:5: "
            "TypeError: Cannot read property 'x' of null",
            nullptr, true },
        OutputCase { "EnginesOwnWarning", "qrc:/qt/qml/Corvane/qml/CorvaneApp.qml:12:5: QML Image: Cannot open: x.png",
            nullptr, true },
        OutputCase { "AnnouncedWarning",
            "corvane.crash: QML warning | QQmlError: qrc:/qt/qml/Corvane/qml/components/CountryFlag.qml:20:9: "
            "QML Image: Cannot open: qrc:/flags/zz.svg",
            "CountryFlag\\.qml.*Cannot open", false },
        OutputCase { "AnnouncedWarningDoesNotCoverFrameworkErrors",
            "corvane.crash: A user-interface framework error occurred | QQmlError: qrc:/qt/qml/Corvane/qml/"
            "components/CountryFlag.qml: Cannot open",
            "CountryFlag", true },
        OutputCase { "OrdinaryLine", "[Tunnel] TunnelService initialized", nullptr, false }),
    [](const auto &info) { return std::string(info.param.name); });
