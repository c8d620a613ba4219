// Share on a free desktop, on a private session bus (the test runs under dbus-run-session):
// the file manager is asked to show the written file; without one, its folder is opened.

#include "logstestsupport.h"

#include "app/platform/share/fileshare.h"
#include "app/presentation/logs/logsview.h"
#include "app/services/crash/crashreportingservice.h"
#include "base/async.h"
#include "support/eventloop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Catches what QDesktopServices would open.
class Opener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class ShareTest : public ::testing::Test
{
protected:
    ShareTest()
    {
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }
    ~ShareTest() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        qputenv("TMPDIR", previousTmp);
        if (manager.state() != QProcess::NotRunning) {
            manager.kill();
            manager.waitForFinished();
        }
    }

    bool startFileManager()
    {
        manager.start(QStringLiteral(CORVANE_FAKE_FILE_MANAGER), { calls });
        return manager.waitForReadyRead(10000) && manager.readAll().startsWith("ready");
    }

    QByteArray callsMade() const
    {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    logstest::Feed feed;
    QTemporaryDir tmp;
    QByteArray previousTmp;
    QString calls = tmp.filePath(QStringLiteral("calls.txt"));
    QProcess manager;
    Opener opener;
};

TEST_F(ShareTest, TheFileManagerIsAskedToShowTheWrittenExport)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(startFileManager());
    feed.mixed(12);
    LogsView view;
    view.toggleLevel(LogsView::Info);
    // An older export of another session is replaced.
    QFile old(LogsView::shareFilePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older export that is longer than anything that follows, so leftovers would show\n");
    old.close();

    view.share();
    ASSERT_TRUE(test::spinUntil([this] { return !callsMade().isEmpty(); }));
    const QString path = tmp.filePath(QStringLiteral("corvane-logs.txt"));
    EXPECT_EQ(LogsView::shareFilePath(), path);
    const QByteArray expected = "uri " + QUrl::fromLocalFile(path).toEncoded() + '\n' + view.exportText().toUtf8();
    EXPECT_EQ(callsMade(), expected);
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(ShareTest, WithoutAFileManagerTheFolderIsOpened)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    feed.mixed(3);
    LogsView view;
    view.share();
    ASSERT_TRUE(test::spinUntil([this] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl> { QUrl::fromLocalFile(tmp.path()) });
    QFile written(tmp.filePath(QStringLiteral("corvane-logs.txt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), view.exportText());
}

struct Failure
{
    const char *name;
    // The export's name is taken by a folder, so it cannot be written.
    bool blockTheFile;
};

// A share that goes nowhere tells the page (which shows a message on it) and the log, and is no
// crash: no uncaught error, no crash report.
TEST_F(ShareTest, AFailedShareTellsThePageAndIsNoCrash)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    const Failure cases[] = {
        { "the export cannot be written", true },
        // No file manager, and nothing opens folders (the test's platform opens no addresses).
        { "nothing takes the file", false },
    };
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    int uncaught = 0;
    setUncaughtErrorHandler([&uncaught](const ErrorInfo &, const StackTrace &) { ++uncaught; });
    const int reportsBefore = CrashReportingService::instance().pendingCount();
    feed.mixed(3);
    for (const Failure &t : cases) {
        SCOPED_TRACE(t.name);
        QDir(tmp.path()).rmdir(QStringLiteral("corvane-logs.txt"));
        if (t.blockTheFile) {
            ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("corvane-logs.txt")));
        }
        LogsView view;
        QSignalSpy failed(&view, &LogsView::shareFailed);
        const int logged = AppLogBuffer::instance().length();
        view.share();
        ASSERT_TRUE(test::spinUntil([&] { return failed.count() > 0; }));
        test::spinFor(50);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_GT(AppLogBuffer::instance().length(), logged) << "the log tells why";
        EXPECT_TRUE(opener.opened.isEmpty());
    }
    setUncaughtErrorHandler({});
    EXPECT_EQ(uncaught, 0);
    EXPECT_EQ(CrashReportingService::instance().pendingCount(), reportsBefore);
}

} // namespace

#include "sharetest.moc"
