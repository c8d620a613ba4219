/*
 * Covers the routes by which an error nobody caught reaches the log and the outbox: a detached
 * coroutine, the QML engine, a root component that fails to load, and std::terminate. Each test
 * provokes a real failure and then compares log entries and report files, looking for exactly one
 * of each where a report is due. The first two routes deliver through the event loop, so those
 * tests wait before they count. The last needs a child process, because the failure ends the
 * process it happens in.
 */
#include "crashtestsupport.h"

#include "base/async.h"
#include "app/services/crash/globalerrorhandlers.h"
#include "app/services/logging/applogbuffer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <chrono>
#include <memory>

using namespace corvane;
using namespace crashtest;

namespace {

QList<AppLogEntry> errorEntries()
{
    QList<AppLogEntry> errors;
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        if (entry.level == AppLogLevel::error)
            errors << entry;
    return errors;
}

// A failure that escapes a fire-and-forget task: network kinds are filed as handled with a
// fixed reason, everything else as a fatal uncaught error. Either way it is logged once.
struct Escape
{
    const char *name;
    ErrorKind kind;
    bool fatal;
    // JSON null for the fatal case, where no reason is given.
    QJsonValue reason;
};

void PrintTo(const Escape &value, std::ostream *os)
{
    *os << value.name;
}

class UncaughtAsyncError : public CrashFixture, public ::testing::WithParamInterface<Escape>
{
};

TEST_P(UncaughtAsyncError, IsLoggedAndReportedOnce)
{
    // The handler has to be in place before the task fails; TearDown removes it again.
    installGlobalErrorHandlers();
    startClient();

    // The kind is passed as a parameter, not captured. Parameters are copied into the coroutine
    // frame, while the lambda object is a temporary that is destroyed at the end of this
    // statement, so a capture would dangle once the coroutine resumes.
    fireAndForget([](ErrorKind kind) -> QCoro::Task<> {
        co_await delay(std::chrono::milliseconds(0));
        throw NetworkError(kind, "connection reset by peer");
    }(GetParam().kind));
    // The failure surfaces while the loop runs, so the test waits for the file and not for a fixed
    // time.
    ASSERT_TRUE(waitUntil([] { return outboxCount() > 0; }));

    const QList<AppLogEntry> errors = errorEntries();
    ASSERT_EQ(errors.size(), 1);
    // Compared in full, so nothing may be appended to the error text.
    EXPECT_EQ(errors[0].message, QStringLiteral("Uncaught zone error — connection reset by peer"));

    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][QStringLiteral("kind")].toString(), QStringLiteral("error"));
    EXPECT_EQ(reports[0][QStringLiteral("fatal")].toBool(), GetParam().fatal);
    // A missing key would read as undefined, which is not equal to null, so the fatal case also
    // requires the key to be present.
    EXPECT_EQ(reports[0][QStringLiteral("reason")], GetParam().reason);
    EXPECT_EQ(reports[0][QStringLiteral("error")][QStringLiteral("text")].toString(),
        QStringLiteral("connection reset by peer"));
}

const QJsonValue noiseReason(QStringLiteral("uncaught network I/O error"));

// The four network kinds share one fixed reason and are not fatal; general stands for the rest and
// is.
INSTANTIATE_TEST_SUITE_P(Kinds, UncaughtAsyncError,
    ::testing::Values(Escape { "socket", ErrorKind::socket, false, noiseReason },
        Escape { "tls", ErrorKind::tls, false, noiseReason },
        Escape { "httpProtocol", ErrorKind::httpProtocol, false, noiseReason },
        Escape { "transport", ErrorKind::transport, false, noiseReason },
        Escape { "general", ErrorKind::general, true, QJsonValue(QJsonValue::Null) }),
    [](const auto &info) { return std::string(info.param.name); });

QList<AppLogEntry> entriesAt(AppLogLevel level)
{
    QList<AppLogEntry> entries;
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        if (entry.level == level)
            entries << entry;
    return entries;
}

// What the QML engine says, split: warnings the screens live with go to the log as warnings;
// errors that leave the user without a screen are logged as errors and filed once as fatal.
struct QmlCase
{
    const char *name;
    const char *document; // the root; "Broken.qml" beside it does not compile
    // Picks both the log level to wait for and the set of checks at the end.
    bool breaks;
    const char *mentions; // in the log entry
};

void PrintTo(const QmlCase &value, std::ostream *os)
{
    *os << value.name;
}

class FrameworkErrors : public CrashFixture, public ::testing::WithParamInterface<QmlCase>
{
};

TEST_P(FrameworkErrors, OnlyErrorsThatBreakTheInterfaceAreReported)
{
    startClient();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A failed assertion in here only leaves the lambda, not the test; the test then fails later,
    // when the component cannot be created.
    const auto write = [&](const char *name, const char *text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Written for each case, although only some documents refer to it. The unknown type makes it
    // fail to compile.
    write("Broken.qml", "import QtQuick\nItem {\n    NoSuchType {}\n}\n");
    write("Main.qml", GetParam().document);

    // Declared before the component and the object so that it is destroyed after them.
    QQmlEngine engine;
    // Must come before create(), since bindings and Component.onCompleted already run, and fail,
    // during creation.
    attachFrameworkErrorHandler(engine);
    QQmlComponent component(&engine, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Main.qml"))));
    std::unique_ptr<QObject> object(component.create());
    // The root loads in each of the cases, even the breaking ones; what fails is something inside
    // it.
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const AppLogLevel level = GetParam().breaks ? AppLogLevel::error : AppLogLevel::warning;
    // Waits at the expected level only. A message logged at the other level lets the wait run out
    // and fails here.
    ASSERT_TRUE(waitUntil([&] { return !entriesAt(level).isEmpty(); }));
    // Whatever else is on its way arrives.
    QTest::qWait(200);

    // Read after the extra wait, so a second entry or report that arrives late is counted and
    // breaks the size checks.
    const QList<AppLogEntry> errors = entriesAt(AppLogLevel::error);
    const QList<AppLogEntry> warnings = entriesAt(AppLogLevel::warning);
    const QList<QJsonObject> reports = outboxReports();
    const QString mentions = QString::fromLatin1(GetParam().mentions);
    if (GetParam().breaks) {
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("A user-interface framework error occurred — ")));
        EXPECT_TRUE(errors[0].message.contains(mentions)) << errors[0].message.toStdString();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0][QStringLiteral("kind")].toString(), QStringLiteral("frameworkFatal"));
        EXPECT_TRUE(reports[0][QStringLiteral("fatal")].toBool());
        EXPECT_TRUE(reports[0][QStringLiteral("error")][QStringLiteral("text")].toString().contains(mentions));
    } else {
        // The streamed text is evaluated only when the check fails, so errors[0] is not touched on
        // an empty list.
        EXPECT_TRUE(errors.isEmpty()) << errors[0].message.toStdString();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].message.startsWith(QStringLiteral("QML warning — "))) << warnings[0].message.toStdString();
        EXPECT_TRUE(warnings[0].message.contains(mentions)) << warnings[0].message.toStdString();
        EXPECT_TRUE(reports.isEmpty());
    }
}

// The first three documents lose a picture, a handler or a binding but still show their root, so
// they count as warnings. The last three lose a whole document, through a Loader or a StackView
// push, and count as errors. A relative name such as Broken.qml resolves against Main.qml in the
// temporary directory.
INSTANTIATE_TEST_SUITE_P(Kinds, FrameworkErrors,
    ::testing::Values(
        QmlCase { "ImageThatDoesNotLoad", "import QtQuick\nItem {\n    Image { source: \"missing-flag.png\" }\n}\n", false,
            "Cannot open" },
        QmlCase { "HandlerCallingAMissingFunction",
            "import QtQml\nQtObject {\n    Component.onCompleted: missingFunction()\n}\n", false, "missingFunction" },
        QmlCase { "BindingReadingFromNull",
            "import QtQuick\nItem {\n    property var none: null\n    width: none.width\n}\n", false,
            "Cannot read property" },
        QmlCase { "LoaderOfADocumentThatDoesNotCompile",
            "import QtQuick\nItem {\n    Loader { source: \"Broken.qml\" }\n}\n", true, "NoSuchType is not a type" },
        QmlCase { "LoaderOfAMissingDocument", "import QtQuick\nItem {\n    Loader { source: \"Gone.qml\" }\n}\n", true,
            "Gone.qml" },
        QmlCase { "PageThatCannotBePushed",
            "import QtQuick\nimport QtQuick.Controls\nStackView {\n    Component.onCompleted: push(Qt.resolvedUrl(\"Broken.qml\"))\n}\n",
            true, "NoSuchType is not a type" }),
    [](const auto &info) { return std::string(info.param.name); });

class FrameworkRoot : public CrashFixture
{
};

// A root that cannot be loaded leaves no screen at all.
TEST_F(FrameworkRoot, ARootThatCannotBeLoadedIsReportedOnce)
{
    startClient();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem {\n    width: \n", QUrl(QStringLiteral("qrc:/test/Root.qml")));
    ASSERT_TRUE(component.isError());
    // No handler is attached to this engine; the errors are handed over directly and the report is
    // filed before the call returns, so no wait is needed.
    reportComponentErrors(component.errors());
    ASSERT_EQ(outboxCount(), 1);
    EXPECT_EQ(outboxReports()[0][QStringLiteral("kind")].toString(), QStringLiteral("frameworkFatal"));
    // The 24 characters end just after "Root.qml:4:", which leaves the column out of the
    // comparison.
    EXPECT_EQ(outboxReports()[0][QStringLiteral("stack")].toString().left(24), QStringLiteral("#0 qrc:/test/Root.qml:4:"));
    EXPECT_EQ(entriesAt(AppLogLevel::error).size(), 1);
}

// An exception that reaches std::terminate kills the process; its report must be on disk
// before that, whether or not the client had started.
class TerminateHandler : public CrashFixture, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(TerminateHandler, WritesTheReportToTheOutboxBeforeTheProcessDies)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    // The child sees the switch as argv[1] and the client state as argv[2], which
    // runCrashingChild() reads.
    child.setArguments({ QString::fromLatin1(childSwitch), QString::fromLatin1(GetParam()) });
    // Runs in the child between fork and exec, so the limit does not touch the test process. Only
    // async-signal-safe calls belong here. A core size of 0 keeps the intended crash from leaving
    // a core file.
    child.setChildProcessModifier([] {
        const rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
    });
    // The child inherits the environment, including the temporary HOME, and so writes to the
    // outbox that this test reads.
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000));

    // Tells death by a signal from an ordinary exit with an error code.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString stderrText = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(stderrText.contains(QStringLiteral("Uncaught zone error"))) << stderrText.toStdString();

    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0][QStringLiteral("fatal")].toBool());
    EXPECT_EQ(
        reports[0][QStringLiteral("error")][QStringLiteral("text")].toString(), QStringLiteral("escaped to terminate"));
    // The readable C++ name is expected, not the mangled one that typeid gives with GCC or Clang.
    EXPECT_EQ(
        reports[0][QStringLiteral("error")][QStringLiteral("type")].toString(), QStringLiteral("std::runtime_error"));
}

// Only "ready" starts the client in the child; with "early" the exception is thrown with no client
// running.
INSTANTIATE_TEST_SUITE_P(ClientState, TerminateHandler, ::testing::Values("early", "ready"),
    [](const auto &info) { return std::string(info.param); });

} // namespace
