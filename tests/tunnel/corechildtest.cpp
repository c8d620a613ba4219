// The one piece that runs a core: who it is right after the start, what it said last, and
// which ends it reports.
#include "tunneltestsupport.h"

#include "engine/corechild.h"
#include "engine/processtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QPointer>

#include <csignal>

using namespace corvane;
using namespace tunneltest;

namespace {

CoreChild::Launch shell(const QString &script)
{
    return CoreChild::Launch { .program = QStringLiteral("/bin/sh"),
        .arguments = { QStringLiteral("-c"), script },
        .workingDirectory = QDir::tempPath(),
        .environment = QProcessEnvironment::systemEnvironment() };
}

// The member order carries a rule: core is declared last, so it is destroyed first, while the
// lists its callbacks write to and its owner still exist.
class CoreChildTest : public ::testing::Test
{
protected:
    QObject owner;
    QStringList lines;
    QList<CoreExit> exits;
    CoreChild core { &owner, lc::engineXray,
        [this](const LogArea &area, const QString &line) { lines << area.decorateLocally(line); },
        QStringLiteral("test core") };
};

// Qt reports a start before the system shows the new program; a session record taken then
// would not know the core again after a crash of ours. Many starts, so that the moment is hit.
TEST_F(CoreChildTest, TheIdentityNamesTheProgramRightAfterTheStart)
{
    // All rounds use the same CoreChild, so each round has to leave it free for the next start.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        run(core.start({ .program = QStringLiteral("/bin/sleep"),
            .arguments = { QStringLiteral("30") },
            .workingDirectory = QDir::tempPath(),
            .environment = QProcessEnvironment::systemEnvironment() }));
        ASSERT_TRUE(core.isRunning());
        const std::optional<ProcessIdentity> identity = core.identity();
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->pid, core.process()->processId());
        EXPECT_EQ(identity->executable, QStringLiteral("/bin/sleep"));
        // After release() the process belongs to the test, which has to kill it and wait for its
        // end. Without that the sleeps of 30 seconds would pile up over the rounds.
        QProcess *process = core.release();
        process->kill();
        process->waitForFinished(5000);
    }
}

TEST_F(CoreChildTest, AnEndNobodyAskedForIsReportedWithTheLastLines)
{
    struct Case
    {
        const char *name;
        QString script;
        int exitCode;
        QString lastLines;
    };
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << QStringLiteral("line %1").arg(i);
    const QString longLine(5000, QLatin1Char('x'));
    // In the signal case $$ is the shell's own process id, so the shell kills itself. The expected
    // code follows the shell convention of 128 plus the signal number, here 128 + 9 = 137.
    const Case cases[] = {
        { "an exit code", QStringLiteral("echo 'fatal: bad config' >&2; exit 2"), 2, QStringLiteral("fatal: bad config") },
        { "only the last lines",
            QStringLiteral("for i in $(seq 1 12); do echo \"line $i\" >&2; done; exit 1"), 1,
            many.mid(12 - CoreChild::keptLines).join(QLatin1Char('\n')) },
        { "a cut long line", QStringLiteral("printf '%s\\n' ") + longLine + QStringLiteral(" >&2; exit 3"), 3,
            longLine.left(CoreChild::keptLineLength) },
        { "a signal", QStringLiteral("kill -KILL $$"), 128 + SIGKILL, QString() },
        { "nothing said", QStringLiteral("exit 0"), 0, QString() },
    };
    // Registered once, before the first start; the cases rely on the handler staying in place over
    // later starts.
    core.onUnexpectedExit([this](const CoreExit &exit) { exits << exit; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, exits would still hold the end of the previous case, and the wait below
        // would return at once.
        exits.clear();
        run(core.start(shell(c.script)));
        ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }));
        // One end must give one report, although the output and the exit of a process reach Qt as
        // separate events.
        EXPECT_EQ(exits.size(), 1);
        EXPECT_EQ(exits[0].exitCode, c.exitCode);
        EXPECT_EQ(exits[0].lastLines, c.lastLines);
        EXPECT_FALSE(core.isRunning());
    }
    // Every line still reached the log in full.
    EXPECT_TRUE(lines.contains(QStringLiteral("[xray] ") + longLine));
    EXPECT_TRUE(lines.contains(QStringLiteral("[xray] line 1")));
}

TEST_F(CoreChildTest, AStoppedOrReleasedCoreIsNoLoss)
{
    core.onUnexpectedExit([this](const CoreExit &exit) { exits << exit; });
    // With exec the shell turns into sleep instead of starting it as a child, so a signal to this
    // process id hits the sleep itself.
    run(core.start(shell(QStringLiteral("exec sleep 30"))));
    QPointer<QProcess> stopped = core.process();
    core.stop();
    run(core.start(shell(QStringLiteral("exec sleep 30"))));
    QPointer<QProcess> released = core.release();
    ::kill(static_cast<pid_t>(released->processId()), SIGKILL);
    // A QPointer becomes null when its QProcess is deleted, so a null pointer also counts as an
    // end.
    const auto ended = [](const QPointer<QProcess> &process) { return !process || process->state() == QProcess::NotRunning; };
    ASSERT_TRUE(waitUntil([&] { return ended(stopped) && ended(released); }));
    // One more round of events lets a late exit notification arrive before the list is checked for
    // being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
}

TEST(ProcessIdentity, ARecordTakenBeforeTheCommandLineShowedStillKnowsTheProcess)
{
    const std::optional<ProcessIdentity> self = ProcessTable::identify(QCoreApplication::applicationPid());
    ASSERT_TRUE(self.has_value());
    // Three variations of a record that surely matches, since it describes the running test
    // program. An empty executable leaves the process id and start time to decide; a start time
    // that is off by one means a reused id; a different executable that is filled in is a mismatch
    // even when the rest agrees.
    ProcessIdentity early = *self;
    early.executable.clear();
    EXPECT_TRUE(ProcessTable::stillRuns(early));
    ProcessIdentity reused = *self;
    reused.startTime += 1;
    reused.executable.clear();
    EXPECT_FALSE(ProcessTable::stillRuns(reused));
    ProcessIdentity other = *self;
    other.executable = QStringLiteral("/usr/bin/another");
    EXPECT_FALSE(ProcessTable::stillRuns(other));
}

} // namespace
