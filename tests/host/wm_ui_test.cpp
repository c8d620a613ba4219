// The real program under a real window manager (openbox) on an Xvfb of the test's own: the
// decorations come around the 480 × 820 client area, not out of it, and the window keeps its
// size when something asks to resize it.
#include "support/programundertest.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using corvane::test::Profile;
using corvane::test::Program;
using corvane::test::saveScreen;
using corvane::test::shotPath;

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

int field(const QString &text, const QString &label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s+(-?\\d+)"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Turns the event loop for `ms` (the program's output keeps flowing meanwhile).
void pause(Program &app, int ms)
{
    app.waitForOutput(QStringLiteral("never printed"), ms);
}

class UnderAWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is missing (scripts/bootstrap.sh installs it)";
        wm.setProcessChannelMode(QProcess::MergedChannels);
        wm.start(openbox, { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(wm.waitForStarted());
        // The manager announces itself on the root window once it has taken over.
        for (int i = 0; i < 100 && !managing(); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(managing()) << wm.readAll().toStdString();
    }
    void TearDown() override
    {
        wm.terminate();
        if (!wm.waitForFinished(5000))
            wm.kill();
    }
    static bool managing()
    {
        return run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
            .contains(QStringLiteral("window id"));
    }

    QProcess wm;
};

} // namespace

TEST_F(UnderAWindowManager, TheClientAreaIs480By820InsideTheDecorationsAndCannotBeResized)
{
    Profile profile;
    Program app(profile, shotPath("wm-first-frame"));
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    pause(app, 500);

    const QString id = run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                          QStringLiteral("^Corvane VPS$") })
                           .split(u'\n', Qt::SkipEmptyParts)
                           .value(0);
    ASSERT_FALSE(id.isEmpty());
    const auto client = [&] { return run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id }); };
    const QString info = client();
    EXPECT_EQ(field(info, QStringLiteral("Width")), 480) << info.toStdString();
    EXPECT_EQ(field(info, QStringLiteral("Height")), 820) << info.toStdString();
    const QString geometry = run(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), id });
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 480x820"))) << geometry.toStdString();
    // The picture the program took of itself is the client area too.
    EXPECT_EQ(QImage(shotPath("wm-first-frame")).size(), QSize(480, 820));

    // The manager did decorate it (so the figures above are inside a frame), and the frame as a
    // whole is centred on the screen.
    const QString extents
        = run(QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS") });
    const auto numbers = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    ASSERT_TRUE(numbers.hasMatch()) << extents.toStdString();
    const int left = numbers.captured(1).toInt();
    const int right = numbers.captured(2).toInt();
    const int top = numbers.captured(3).toInt();
    const int bottom = numbers.captured(4).toInt();
    EXPECT_GT(top, 0) << "no title bar: " << extents.toStdString();
    const QString root = run(QStringLiteral("xwininfo"), { QStringLiteral("-root") });
    EXPECT_NEAR(field(info, QStringLiteral("Absolute upper-left X")) - left,
        (field(root, QStringLiteral("Width")) - (480 + left + right)) / 2, 1)
        << info.toStdString();
    EXPECT_NEAR(field(info, QStringLiteral("Absolute upper-left Y")) - top,
        (field(root, QStringLiteral("Height")) - (820 + top + bottom)) / 2, 1)
        << info.toStdString();
    saveScreen("wm-desktop");

    // Asked to grow or shrink, it keeps its size.
    for (const auto &[w, h] : { std::pair { 700, 1000 }, std::pair { 300, 500 } }) {
        run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), id, QString::number(w), QString::number(h) });
        pause(app, 700);
        const QString after = client();
        EXPECT_EQ(field(after, QStringLiteral("Width")), 480) << w << "x" << h << "\n" << after.toStdString();
        EXPECT_EQ(field(after, QStringLiteral("Height")), 820) << w << "x" << h;
    }
    saveScreen("wm-after-resize");

    // Closing it through the manager runs the quit handshake.
    run(QStringLiteral("xdotool"), { QStringLiteral("windowclose"), id });
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(20000));
}

// The screen grabs need a display connection of this process.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
