#include "crashtestsupport.h"

#include "base/async.h"
#include "app/services/crash/globalerrorhandlers.h"
#include "app/services/logging/applogbuffer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>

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
    installGlobalErrorHandlers();
    startClient();

    fireAndForget([](ErrorKind kind) -> QCoro::Task<> {
        co_await delay(std::chrono::milliseconds(0));
        throw NetworkError(kind, "connection reset by peer");
    }(GetParam().kind));
    ASSERT_TRUE(waitUntil([] { return outboxCount() > 0; }));

    const QList<AppLogEntry> errors = errorEntries();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Uncaught async error — connection reset by peer"));

    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][QStringLiteral("kind")].toString(), QStringLiteral("error"));
    EXPECT_EQ(reports[0][QStringLiteral("fatal")].toBool(), GetParam().fatal);
    EXPECT_EQ(reports[0][QStringLiteral("reason")], GetParam().reason);
    EXPECT_EQ(reports[0][QStringLiteral("error")][QStringLiteral("text")].toString(),
        QStringLiteral("connection reset by peer"));
}

const QJsonValue noiseReason(QStringLiteral("uncaught network I/O error"));

INSTANTIATE_TEST_SUITE_P(Kinds, UncaughtAsyncError,
    ::testing::Values(Escape { "socket", ErrorKind::socket, false, noiseReason },
        Escape { "tls", ErrorKind::tls, false, noiseReason },
        Escape { "httpProtocol", ErrorKind::httpProtocol, false, noiseReason },
        Escape { "transport", ErrorKind::transport, false, noiseReason },
        Escape { "general", ErrorKind::general, true, QJsonValue(QJsonValue::Null) }),
    [](const auto &info) { return std::string(info.param.name); });

class FrameworkErrors : public CrashFixture
{
};

TEST_F(FrameworkErrors, AQmlErrorIsLoggedOnceAndReportedOnceAsFatal)
{
    startClient();
    QQmlEngine engine;
    attachFrameworkErrorHandler(engine);

    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject {\n    Component.onCompleted: missingFunction()\n}\n",
        QUrl(QStringLiteral("qrc:/test/Broken.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object);
    ASSERT_TRUE(waitUntil([] { return outboxCount() > 0; }));

    const QList<AppLogEntry> errors = errorEntries();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("A user-interface framework error occurred — ")));
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("missingFunction")));

    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][QStringLiteral("kind")].toString(), QStringLiteral("frameworkFatal"));
    EXPECT_TRUE(reports[0][QStringLiteral("fatal")].toBool());
    EXPECT_TRUE(reports[0][QStringLiteral("error")][QStringLiteral("text")].toString().contains(
        QStringLiteral("missingFunction")));
    EXPECT_EQ(reports[0][QStringLiteral("stack")].toString(), QStringLiteral("#0 qrc:/test/Broken.qml:3"));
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
    child.setArguments({ QString::fromLatin1(childSwitch), QString::fromLatin1(GetParam()) });
    child.setChildProcessModifier([] {
        const rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
    });
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000));

    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString stderrText = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(stderrText.contains(QStringLiteral("Uncaught async error"))) << stderrText.toStdString();

    const QList<QJsonObject> reports = outboxReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0][QStringLiteral("fatal")].toBool());
    EXPECT_EQ(
        reports[0][QStringLiteral("error")][QStringLiteral("text")].toString(), QStringLiteral("escaped to terminate"));
    EXPECT_EQ(
        reports[0][QStringLiteral("error")][QStringLiteral("type")].toString(), QStringLiteral("std::runtime_error"));
}

INSTANTIATE_TEST_SUITE_P(ClientState, TerminateHandler, ::testing::Values("early", "ready"),
    [](const auto &info) { return std::string(info.param); });

} // namespace
