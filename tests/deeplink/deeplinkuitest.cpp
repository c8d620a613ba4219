// Deep links through the real program in a real X window (the test runs under xvfb-run).
#include "catalog/fakesubscriptionserver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// One user profile (home folder) in which the program can be started more than once.
class Profile
{
public:
    QProcessEnvironment environment(const QString &screenshot) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        e.insert(QStringLiteral("CORVANE_SCREENSHOT"), screenshot);
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return e;
    }

    QTemporaryDir home;
};

class Program
{
public:
    Program(const Profile &profile, const QString &screenshot, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(profile.environment(screenshot));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_VPS_BINARY), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Reads output until `line` shows up or the program ends; keeps this process's event loop
    // turning so local fake servers answer meanwhile.
    bool waitForOutput(const QString &line, int limitMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!output.contains(line)) {
            if (t.elapsed() > limitMs || process.state() == QProcess::NotRunning) {
                output += QString::fromLocal8Bit(process.readAll());
                return output.contains(line);
            }
            QGuiApplication::processEvents(QEventLoop::AllEvents, 50);
            process.waitForReadyRead(50);
            output += QString::fromLocal8Bit(process.readAll());
        }
        return true;
    }

    bool waitForExit(int limitMs = 30000)
    {
        const bool ended = process.waitForFinished(limitMs);
        output += QString::fromLocal8Bit(process.readAll());
        return ended;
    }

    QProcess process;
    QString output;
};

QString shotPath(const char *name)
{
    QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
    return QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png");
}

QByteArray subscriptionBody(int servers)
{
    QByteArray links;
    for (int i = 0; i < servers; ++i) {
        if (i > 0)
            links += ',';
        links += "\"vless://11111111-2222-3333-4444-555555555555@s" + QByteArray::number(i)
            + ".example:443?type=tcp&security=none#Server%20" + QByteArray::number(i) + "\"";
    }
    return "{\"expires_at\":\"2099-01-01T00:00:00Z\",\"servers\":[" + links + "]}";
}

// True when a file under `folder` holds `text` (the settings file, wherever Qt puts it).
bool storedUnder(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// The whole X screen, for a look at what the program shows.
void saveScreen(const char *name)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(shotPath(name));
}

} // namespace

TEST(DeeplinkProgram, ASecondStartExitsAtOnceWithoutAWindow)
{
    Profile profile;
    Program first(profile, shotPath("deeplink-first"));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("host: screenshot saved"))) << first.output.toStdString();

    Program second(profile, shotPath("deeplink-second"), { QStringLiteral("corvane://toggle") });
    ASSERT_TRUE(second.waitForExit()) << second.output.toStdString();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_FALSE(second.output.contains(QStringLiteral("host: screenshot saved")));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Another profile is another user: its program starts on its own.
    Profile other;
    Program third(other, shotPath("deeplink-other-profile"));
    EXPECT_TRUE(third.waitForOutput(QStringLiteral("host: screenshot saved"))) << third.output.toStdString();
}

TEST(DeeplinkProgram, TheFirstProgramHandlesTheLinkOfASecondStart)
{
    Profile profile;
    Program first(profile, shotPath("deeplink-first"));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("host: screenshot saved"))) << first.output.toStdString();

    Program second(profile, shotPath("deeplink-second"), { QStringLiteral("corvane://hello-from-second?key=abc") });
    ASSERT_TRUE(second.waitForExit()) << second.output.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(first.waitForOutput(QStringLiteral("[Deeplink] Ignored URI: corvane://hello-from-second\n")))
        << first.output.toStdString();
}

TEST(DeeplinkProgram, LaunchedWithAConfigureLinkImportsTheSubscription)
{
    catalogtest::FakeSubscriptionServer server;
    server.answer(QStringLiteral("/sub/abc"), { 200, subscriptionBody(3), 1500 });
    const QString address = server.url(QStringLiteral("/sub/abc"));

    Profile profile;
    Program program(profile, shotPath("deeplink-configure"),
        { QStringLiteral("corvane://configure?url=") + QString::fromUtf8(QUrl::toPercentEncoding(address)) });
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Deeplink] Configure URL received")))
        << program.output.toStdString();
    for (int i = 0; i < 100 && server.requestCount() == 0; ++i)
        program.waitForOutput(QStringLiteral("never printed"), 100);
    ASSERT_EQ(server.requestCount(), 1) << program.output.toStdString();
    EXPECT_EQ(server.received().first().url.path(), QStringLiteral("/sub/abc"));
    // The service answers late, so the progress layer is up now.
    program.waitForOutput(QStringLiteral("never printed"), 700);
    saveScreen("deeplink-configure-importing");

    for (int i = 0; i < 100 && !storedUnder(profile.home.path(), "s2.example"); ++i)
        program.waitForOutput(QStringLiteral("never printed"), 100);
    EXPECT_TRUE(storedUnder(profile.home.path(), "s2.example")) << program.output.toStdString();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("ui: message shown: Servers added")))
        << program.output.toStdString();
    program.waitForOutput(QStringLiteral("never printed"), 300);
    saveScreen("deeplink-configure-imported");
}

// The fake subscription service needs an event loop, the screen grabs a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
