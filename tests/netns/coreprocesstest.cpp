// CoreProcess with real child processes: Debian's v2ray and small shell-script cores. Root only
// (the core runs as nobody through setpriv; the path checks need files of other owners).
#include "netns/netnslab.h"
#include "privileged/coreprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Each test gets its own fixture object, and so its own temporary folder, which is removed with
// the object. A skip or a failed assertion in SetUp keeps the test body from running, so the tests
// can use dir_ without checking it for null.
class CoreProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the core is started through setpriv as another user";
        if (!nobodyIds(&uid_, &gid_))
            GTEST_SKIP() << "no user 'nobody' to run the core as";
        // The folder comes with mode 0755: the core runs as nobody and must be able to enter it,
        // while nobody but root may write to it, or the path check would refuse every script in
        // it.
        dir_ = openTemporaryDir();
        ASSERT_TRUE(dir_->isValid());
    }

    QString path(const QString &name) const { return dir_->path() + QLatin1Char('/') + name; }

    // A root-owned executable script in the (root-owned, 0755) temporary folder.
    QString script(const QString &name, const QByteArray &body) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n" + body);
        // Closing writes out the buffered body and ends the write access; Linux refuses to execute
        // a file that is still open for writing.
        out.close();
        ::chmod(QFile::encodeName(file).constData(), 0755);
        return file;
    }

    // Returns a launch that start() should accept, so a test changes just the field it is about.
    // The default configuration is "{}" and not empty because an empty one is refused.
    CoreLaunch launch(const QString &core, const QByteArray &config = "{}") const
    {
        CoreLaunch l;
        l.corePath = core;
        l.uid = uid_;
        l.gid = gid_;
        l.config = config;
        return l;
    }

    // Waits for the core's end; false when it did not come.
    static bool waitForExit(QSignalSpy &spy, int timeoutMs = 10000)
    {
        // The spy is looked at first because wait() only counts a signal that arrives after the
        // call; an exit already recorded would otherwise run into the timeout.
        return !spy.isEmpty() || spy.wait(timeoutMs);
    }

    // Gives an empty string when the process is already gone, which makes the comparisons on its
    // fields fail instead of crashing the test.
    static QString procStatus(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return status.open(QIODevice::ReadOnly) ? QString::fromLatin1(status.readAll()) : QString();
    }

    // The colon is part of the match, so a field whose name merely starts the same is not taken.
    // For "Uid" the line "Uid:", tab, "65534", tab, "65534" and so on gives the tab-separated
    // numbers without the leading tab; an absent field gives an empty string.
    static QString statusField(const QString &status, const QString &field)
    {
        for (const QString &line : status.split(QLatin1Char('\n'))) {
            if (line.startsWith(field + QLatin1Char(':')))
                return line.mid(field.size() + 1).trimmed();
        }
        return {};
    }

    // Zero means root, which start() refuses, so a launch made without the ids from SetUp cannot
    // run a core as root.
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Port 0 lets the kernel choose a free port. It is read while the server still listens, and the
// server closes on return so that the core can bind the port itself.
quint16 freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Every script starts out root-owned with mode 0755, and each refused case then differs from the
// accepted one in a single property. That way the refusal text shows which rule caught it.
TEST_F(CoreProcessTest, AcceptsOnlyCoresThatOnlyRootCanChange)
{
    const QByteArray noop = "exit 0\n";
    const QString good = script(QStringLiteral("good"), noop);
    const auto mode = [](const QString &file, mode_t m) { ::chmod(QFile::encodeName(file).constData(), m); };
    // The assertion needs a function that returns void, which this lambda is; a failed chown ends
    // the lambda and marks the test as failed.
    const auto own = [this](const QString &file) { ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid_, gid_), 0); };

    // 0775 adds just the group's write bit and 0757 just the others' write bit, so both checks are
    // exercised on their own.
    mode(script(QStringLiteral("group-writable"), noop), 0775);
    mode(script(QStringLiteral("others-writable"), noop), 0757);
    own(script(QStringLiteral("theirs"), noop));
    mode(script(QStringLiteral("setuid"), noop), 04755);
    mode(script(QStringLiteral("plain"), noop), 0644);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("open"))));
    // The core inside keeps good permissions itself; it is the folder that lets any user swap the
    // file, so the folder has to be checked too.
    mode(path(QStringLiteral("open")), 0777);
    const QString inOpen = script(QStringLiteral("open/core"), noop);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("foreign"))));
    const QString inForeign = script(QStringLiteral("foreign/core"), noop);
    own(path(QStringLiteral("foreign")));
    // The link lies in the folder that everyone can write to but points at the good script, so
    // accepting it shows that the rules are applied to the target and its folder, not to the place
    // of the link.
    ASSERT_TRUE(QFile::link(good, path(QStringLiteral("open/link"))));

    struct Case
    {
        QString path;
        const char *refusal; // null: accepted
    };
    const Case cases[] = {
        {good, nullptr},
        // A link is followed, and the file it points at is what runs.
        {path(QStringLiteral("open/link")), nullptr},
        {path(QStringLiteral("group-writable")), "writable by other users"},
        {path(QStringLiteral("others-writable")), "writable by other users"},
        {path(QStringLiteral("theirs")), "not owned by root"},
        {path(QStringLiteral("setuid")), "set-id"},
        {path(QStringLiteral("plain")), "not executable"},
        {path(QStringLiteral("folder")), "not a regular file"},
        {path(QStringLiteral("missing")), "not found"},
        {QStringLiteral("good"), "absolute"},
        {inOpen, "folder"},
        {inForeign, "folder"},
    };
    for (const Case &c : cases) {
        QString resolved;
        const QString problem = CoreProcess::checkCorePath(c.path, &resolved);
        if (!c.refusal) {
            EXPECT_TRUE(problem.isEmpty()) << c.path.toStdString() << ": " << problem.toStdString();
            EXPECT_EQ(resolved, good);
        } else {
            // Just a fragment of the message is compared, so the wording around it may change, but
            // the fragments in the table must stay in the messages of checkCorePath().
            EXPECT_TRUE(problem.contains(QLatin1String(c.refusal))) << c.path.toStdString() << ": " << problem.toStdString();
            // start() has to refuse the path by itself as well, without relying on the caller to
            // have run checkCorePath() before.
            CoreProcess core;
            EXPECT_FALSE(core.start(launch(c.path)));
            EXPECT_FALSE(core.isRunning());
        }
    }
}

// Each case takes a launch that is fine and spoils one field, so a refusal can only come from that
// field.
TEST_F(CoreProcessTest, RefusesRootEmptyConfigurationsAndDangerousEnvironment)
{
    const QString core = script(QStringLiteral("core"), "exit 0\n");
    struct Case
    {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(CoreLaunch &);
    };
    const Case cases[] = {
        {"root user", [](CoreLaunch &l) { l.uid = 0; }},
        {"root group", [](CoreLaunch &l) { l.gid = 0; }},
        {"empty configuration", [](CoreLaunch &l) { l.config.clear(); }},
        {"huge configuration", [](CoreLaunch &l) { l.config = QByteArray(CoreProcess::maxConfigSize + 1, ' '); }},
        {"loader variable", [](CoreLaunch &l) { l.extraEnvironment = {QStringLiteral("LD_PRELOAD=/tmp/x.so")}; }},
        {"malformed variable", [](CoreLaunch &l) { l.extraEnvironment = {QStringLiteral("A B=1")}; }},
        {"no name", [](CoreLaunch &l) { l.extraEnvironment = {QStringLiteral("=1")}; }},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so the damage of one case does not carry over into the next.
        CoreLaunch l = launch(core);
        c.spoil(l);
        CoreProcess process;
        EXPECT_FALSE(process.start(l)) << c.name;
        EXPECT_FALSE(process.lastError().isEmpty()) << c.name;
    }
}

TEST_F(CoreProcessTest, DebianV2rayRunsAsNobodyWithOnlyNetworkCapabilities)
{
    const QString v2ray = findProgram(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap.sh)";
    const quint16 port = freeLoopbackPort();
    const QByteArray config = QStringLiteral(R"({"log": {"loglevel": "warning"},
        "inbounds": [{"listen": "127.0.0.1", "port": %1, "protocol": "socks"}],
        "outbounds": [{"protocol": "freedom"}]})")
                                  .arg(port)
                                  .toUtf8();
    CoreProcess core;
    // The folder need not exist yet. It is where the copy of the binary is expected further down,
    // when the installed one carries file capabilities.
    core.setRuntimeDirectory(path(QStringLiteral("run")));
    QSignalSpy exited(&core, &CoreProcess::exited);
    CoreLaunch l = launch(v2ray, config);
    l.extraEnvironment = {QStringLiteral("CORVANE_TEST_MARKER=1")};
    ASSERT_TRUE(core.start(l)) << core.lastError().toStdString();

    // The configuration came through standard input: the inbound it names answers.
    QTcpSocket client;
    // The inbound may open some time after start() returns, so the connection is tried again for
    // up to 10 seconds. abort() puts the socket back into the unconnected state that
    // connectToHost() needs.
    QDeadlineTimer deadline(10000);
    do {
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, port);
    } while (!client.waitForConnected(200) && !deadline.hasExpired() && exited.isEmpty());
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState) << core.lastLines().toStdString();

    const QString status = procStatus(core.pid());
    // The kernel lists the real, effective, saved and filesystem ids in this order; the first
    // section is the real one.
    EXPECT_EQ(statusField(status, QStringLiteral("Uid")).section(QLatin1Char('\t'), 0, 0), QString::number(uid_));
    EXPECT_EQ(statusField(status, QStringLiteral("Gid")).section(QLatin1Char('\t'), 0, 0), QString::number(gid_));
    // CAP_NET_ADMIN (bit 12) and CAP_NET_BIND_SERVICE (bit 10), nothing else, and no way to more.
    EXPECT_EQ(statusField(status, QStringLiteral("CapEff")), QStringLiteral("0000000000001400"));
    // The mask is 1 << 12 (0x1000) plus 1 << 10 (0x400), which makes 0x1400.
    EXPECT_EQ(statusField(status, QStringLiteral("CapPrm")), QStringLiteral("0000000000001400"));
    // The bounding set limits what a later exec could gain, so it has to be as narrow as the sets
    // in use.
    EXPECT_EQ(statusField(status, QStringLiteral("CapBnd")), QStringLiteral("0000000000001400"));
    EXPECT_EQ(statusField(status, QStringLiteral("NoNewPrivs")), QStringLiteral("1"));

    // Debian's binary carries cap_net_bind_service, which would have cleared the ambient set;
    // what runs is a copy without it.
    if (CoreProcess::hasFileCapabilities(v2ray)) {
        EXPECT_TRUE(core.executedPath().startsWith(path(QStringLiteral("run/")))) << core.executedPath().toStdString();
        EXPECT_FALSE(CoreProcess::hasFileCapabilities(core.executedPath()));
    }
    QFile environ(QStringLiteral("/proc/%1/environ").arg(core.pid()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    // Entries end with a zero byte, so the split leaves an empty last piece, which matches none of
    // the checks below.
    const QList<QByteArray> variables = environ.readAll().split('\0');
    EXPECT_TRUE(variables.contains("CORVANE_TEST_MARKER=1"));
    for (const QByteArray &variable : variables)
        EXPECT_FALSE(variable.startsWith("SUDO_") || variable.startsWith("XDG_")) << variable.constData();

    core.stop();
    ASSERT_TRUE(waitForExit(exited));
    // v2ray ends cleanly on SIGTERM once it handles signals; just after its start the signal ends it.
    const int code = exited.at(0).at(0).toInt();
    // Death by a signal is reported as 128 plus its number: SIGTERM is 15, which gives 143.
    EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
    EXPECT_FALSE(core.isRunning());
}

TEST_F(CoreProcessTest, KeepsTheLastLinesWithSecretsMasked)
{
    const QString v2ray = findProgram(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap.sh)";
    // v2ray quotes a malformed id in its error; the log must not.
    const QByteArray secret = "SECRET-not-a-uuid-4f1c";
    // The raw strings end and begin right at the quotes around the id, so the secret lands inside
    // a JSON string.
    const QByteArray config = R"({"outbounds": [{"protocol": "vmess", "settings": {"vnext": [{"address": "192.0.2.1",
        "port": 1, "users": [{"id": ")" + secret + R"("}]}]}}]})";
    CoreProcess core;
    core.setRuntimeDirectory(path(QStringLiteral("run")));
    QSignalSpy exited(&core, &CoreProcess::exited);
    ASSERT_TRUE(core.start(launch(v2ray, config))) << core.lastError().toStdString();
    ASSERT_TRUE(waitForExit(exited));
    const QString lines = exited.at(0).at(1).toString();
    EXPECT_NE(exited.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(lines.contains(QLatin1String("invalid UUID: ***"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QString::fromLatin1(secret))) << lines.toStdString();
    // The text sent with the signal and the one that can still be asked for after the end must be
    // the same.
    EXPECT_EQ(core.lastLines(), lines);

    // Only the last lines are kept.
    const QString chatty = script(QStringLiteral("chatty"), "i=1\nwhile [ $i -le 50 ]; do echo \"line $i\"; i=$((i+1)); done\nexit 3\n");
    CoreProcess second;
    QSignalSpy secondExit(&second, &CoreProcess::exited);
    ASSERT_TRUE(second.start(launch(chatty)));
    ASSERT_TRUE(waitForExit(secondExit));
    EXPECT_EQ(secondExit.at(0).at(0).toInt(), 3);
    const QStringList kept = secondExit.at(0).at(1).toString().split(QLatin1Char('\n'));
    ASSERT_EQ(kept.size(), CoreProcess::keptLines);
    // The script prints 50 lines, and 31 to 50 are 20 of them, so this number has to change
    // together with keptLines.
    EXPECT_EQ(kept.first(), QStringLiteral("line 31"));
    EXPECT_EQ(kept.last(), QStringLiteral("line 50"));
}

TEST_F(CoreProcessTest, StopEscalatesToSigkillWhenTheCoreIgnoresSigterm)
{
    // The trap is set before "ready" is printed. Waiting for that word therefore makes sure that
    // SIGTERM meets a shell that already ignores it; sent earlier, it would simply end the script.
    const QString stubborn = script(QStringLiteral("stubborn"), "trap '' TERM\necho ready\nwhile :; do sleep 0.1; done\n");
    CoreProcess core;
    QSignalSpy exited(&core, &CoreProcess::exited);
    ASSERT_TRUE(core.start(launch(stubborn)));
    EXPECT_EQ(core.executedPath(), stubborn); // no file capabilities: no copy
    QDeadlineTimer ready(5000);
    // qWait() runs the event loop while waiting, so output of the core can be taken in between two
    // looks.
    while (!core.lastLines().contains(QLatin1String("ready")) && !ready.hasExpired())
        QTest::qWait(50);
    ASSERT_TRUE(core.lastLines().contains(QLatin1String("ready")));
    core.stop(300);
    ASSERT_TRUE(waitForExit(exited, 5000));
    // 128 + 9 is 137. An end by SIGTERM would have given 143, so the value proves which signal did
    // it.
    EXPECT_EQ(exited.at(0).at(0).toInt(), 128 + SIGKILL);
    EXPECT_FALSE(core.isRunning());
}
