// Latency probes through throw-away stand-in cores and a local connectivity-check server.
#include "tunneltestsupport.h"

#include "engine/latencyprobes.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace corvane;
using namespace tunneltest;

namespace {

// Answers every request with 204 only when told to, so that probes can be caught mid-request.
class HeldCheckServer
{
public:
    // Port 0 lets the system choose a free port, which url() then reads back. The handlers capture
    // this, so the object has to stay where it was built.
    HeldCheckServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in several pieces, so the bytes are gathered per socket
                    // until the blank line that ends the HTTP headers. The second condition keeps
                    // later bytes on the same socket from counting as another request.
                    buffers_[socket] += socket->readAll();
                    if (buffers_[socket].contains("\r\n\r\n") && !held_.contains(socket))
                        held_ << socket;
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server_.serverPort()); }
    // Counts requests whose headers have arrived in full, not open connections. The count does not
    // go down after release().
    int heldRequests() const { return static_cast<int>(held_.size()); }
    void release()
    {
        // Answers what is held at this moment; a request that comes later is held until the next
        // call. The zero Content-Length tells the client that no body follows.
        for (QTcpSocket *socket : std::as_const(held_))
            socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

private:
    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QList<QTcpSocket *> held_;
};

class ProbeTest : public TunnelFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it clears the environment variables, the check URL among
        // them, and would wipe out what useCheckPath() sets below. Its TearDown also puts the URL
        // back.
        TunnelFixture::SetUp();
        // This is the only route, so a request for another path gets the 404 that QHttpServer
        // gives by default.
        check_.route(QStringLiteral("/generate_204"),
            [] { return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent); });
        checkPort_ = check_.listen(QHostAddress::LocalHost, 0);
        // A port of 0 means that listening failed, and no probe could then be answered.
        ASSERT_NE(checkPort_, 0);
        useCheckPath(QStringLiteral("/generate_204"));
    }
    void useCheckPath(const QString &path)
    {
        qputenv("CORVANE_CONNECTIVITY_URL", QStringLiteral("http://127.0.0.1:%1%2").arg(checkPort_).arg(path).toUtf8());
    }
    // A probe core of "an earlier run": same executable, same command line.
    std::unique_ptr<QProcess> startLeftoverCore(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(resourcesDir() + QStringLiteral("/xray"), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // Compares only the end of the command line, so the directory does not matter. A core started
    // with a configuration file instead of "stdin:" is not counted.
    int probeCores() const
    {
        const auto children = liveChildrenOfThisTest();
        return static_cast<int>(std::count_if(children.cbegin(), children.cend(),
            [](const QString &command) { return command.endsWith(QLatin1String("/xray run -c stdin:")); }));
    }

    QHttpServer check_;
    quint16 checkPort_ = 0;
};

TEST_F(ProbeTest, A204AnswerGivesItsDelayAnd404GivesMinusOne)
{
    auto tunnel = makeTunnel();
    // A local answer may well take less than a millisecond.
    EXPECT_GE(run(tunnel->probeLink(localLink)), 0);

    // The tunnel already exists here, so the case relies on the URL being read for each probe and
    // not once at construction.
    useCheckPath(QStringLiteral("/nothing-here"));
    EXPECT_EQ(run(tunnel->probeLink(localLink)), -1);
    // An answer with the wrong status is an ordinary result and leaves no log line, unlike a core
    // that exits.
    EXPECT_EQ(logsStartingWith(QStringLiteral("[probe]")), 0);
    EXPECT_EQ(tunnel->runningProbeCount(), 0);
    // The result may be there before the killed core has gone from the process list, hence the
    // wait.
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); })) << "probe cores are killed";
}

TEST_F(ProbeTest, ACoreThatRejectsItsConfigurationGivesMinusOneAndOneLogLine)
{
    // Set in the test's own environment, from which the core inherits it.
    qputenv("CORVANE_FAKE_XRAY_REJECT", "1");
    auto tunnel = makeTunnel();
    EXPECT_EQ(run(tunnel->probeLink(localLink)), -1);

    ASSERT_EQ(logsStartingWith(QStringLiteral("[probe]")), 1) << logs.join(QLatin1Char('\n')).toStdString();
    const QString line = logs.filter(QStringLiteral("[probe]")).first();
    EXPECT_TRUE(line.startsWith(QLatin1String("[probe] xray exited: Xray 25.1.30"))) << line.toStdString();
    // The core writes several lines, but the log gets a single one in which they are joined with "
    // | ".
    EXPECT_TRUE(line.contains(QLatin1String(" | A unified platform for anti-censorship. | Failed to start: ")));
}

TEST_F(ProbeTest, AnUnusableLinkGivesMinusOneAndALogLineWithoutTheLink)
{
    auto tunnel = makeTunnel();
    EXPECT_EQ(run(tunnel->probeLink(QStringLiteral("gopher://secret-key@example.com"))), -1);
    // Checks the size of the whole log and not only the probe lines, so that the link cannot turn
    // up under another prefix either.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0], QStringLiteral("[probe] unusable link")) << "the link holds the user's key";
}

TEST_F(ProbeTest, TheProbeConfigurationHasOneHttpInboundInPlace)
{
    const json config = json::parse(LatencyProbes::probeProfile(localLink, 43210));
    auto member = config.begin();
    ++member;
    EXPECT_EQ(member.key(), "inbounds") << "the inbounds stay the second member";
    // Comparing the whole array also shows that no other inbound is left beside the probe's own.
    EXPECT_EQ(config["inbounds"],
        json::array({ json { { "tag", "in_probe" }, { "listen", "127.0.0.1" }, { "port", 43210 },
            { "protocol", "http" }, { "settings", json::object() } } }));
    EXPECT_FALSE(config.contains("api"));
}

TEST_F(ProbeTest, TheFirstProbeSweepsLeftoverCoresOnceAndSparesEverythingElse)
{
    // Left behind by an earlier run: a probe core (killed) and a connection core (spared).
    auto leftoverProbe = startLeftoverCore({ QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:") });
    // The silent switch goes into this one process's environment. Set with qputenv it would also
    // reach the probe cores, which have to answer in this test.
    QProcessEnvironment silent = QProcessEnvironment::systemEnvironment();
    silent.insert(QStringLiteral("CORVANE_FAKE_XRAY_SILENT"), QStringLiteral("1"));
    auto connectionCore = std::make_unique<QProcess>();
    connectionCore->setProcessEnvironment(silent);
    // The configuration argument is what sets this core apart from a probe core: same executable,
    // but a file in place of "stdin:".
    writeText(stateDir() + QStringLiteral("/core.json"), "{}");
    connectionCore->start(resourcesDir() + QStringLiteral("/xray"),
        { QStringLiteral("run"), QStringLiteral("-c"), stateDir() + QStringLiteral("/core.json") });
    ASSERT_TRUE(connectionCore->waitForStarted());

    HeldCheckServer held;
    // Replaces the URL from SetUp, so that both probes stay in mid-request until release().
    qputenv("CORVANE_CONNECTIVITY_URL", held.url().toUtf8());
    auto tunnel = makeTunnel();
    // An empty optional means that the probe is still under way, which a plain int could not tell
    // apart from a result of -1.
    std::optional<int> first;
    std::optional<int> second;
    // The lambda is a coroutine that refers to its captures through the closure, so it is a named
    // local that outlives both tasks.
    auto probe
        = [&tunnel](std::optional<int> *into) -> QCoro::Task<> { *into = co_await tunnel->probeLink(localLink); };
    // A QCoro task runs from the call up to its first suspension, so the probe is under way
    // without being awaited.
    auto firstTask = probe(&first);
    // A held request proves that the first probe is past its sweep and that its core is at work.
    // Only then does the second start test anything.
    ASSERT_TRUE(waitUntil([&] { return held.heldRequests() == 1; }));
    // The second probe starts while the first one's core is busy with its request.
    auto secondTask = probe(&second);
    ASSERT_TRUE(waitUntil([&] { return held.heldRequests() == 2; }));
    held.release();
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));

    // A delay, not -1 (a local answer may take under a millisecond).
    EXPECT_GE(*first, 0) << "the second probe did not sweep the first one's core";
    EXPECT_GE(*second, 0);
    EXPECT_EQ(leftoverProbe->state(), QProcess::NotRunning);
    // Qt reports an end by a signal as CrashExit, so this shows that the leftover was killed and
    // did not just finish.
    EXPECT_EQ(leftoverProbe->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(connectionCore->state(), QProcess::Running);
    // Two probes ran but there is one sweep; a second one would have matched the first probe's
    // core as well.
    EXPECT_EQ(commands().filter(QStringLiteral("pkill -KILL -f ")).size(), 1);
    // pkill -f takes a regular expression, so the path is escaped; a bare dot in it would match
    // any character.
    EXPECT_EQ(commands().filter(QStringLiteral("pkill")).first(),
        QStringLiteral("pkill -KILL -f %1 run -c stdin:").arg(LatencyProbes::escapeRegex(resourcesDir() + "/xray")));
    // The sweep spared this core, so the test has to end it before its QProcess is destroyed.
    connectionCore->kill();
    connectionCore->waitForFinished();
}

TEST_F(ProbeTest, StopProbesKillsTheCoresOfProbesUnderWay)
{
    qputenv("CORVANE_FAKE_XRAY_SILENT", "1");
    // Only stopping can end these probes: their cores never answer and the budget is endless.
    auto tunnel = makeTunnel({ .probeBudget = std::chrono::hours(1) });
    std::optional<int> first;
    std::optional<int> second;
    auto probe
        = [&tunnel](std::optional<int> *into) -> QCoro::Task<> { *into = co_await tunnel->probeLink(localLink); };
    auto firstTask = probe(&first);
    auto secondTask = probe(&second);
    // Waits for the count and for the real processes, so that the stop meets two running cores and
    // not probes that are still about to start one.
    ASSERT_TRUE(waitUntil([&] { return tunnel->runningProbeCount() == 2 && probeCores() == 2; }));

    tunnel->stopProbes();

    // The count has to be zero as soon as stopProbes() returns, without any events in between. The
    // results below may take a few rounds of the event loop.
    EXPECT_EQ(tunnel->runningProbeCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(*first, -1);
    EXPECT_EQ(*second, -1);
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));

    // A probe that comes after the stop (at quit) starts no core.
    EXPECT_EQ(run(tunnel->probeLink(localLink)), -1);
    EXPECT_EQ(probeCores(), 0);
}

// With the C++ escapes removed, the input ends in $\y and the result in \$\\y: the backslash is
// doubled like the other special characters, while slashes and letters stay as they are.
TEST(EscapeRegex, EscapesEverySpecialCharacter)
{
    EXPECT_EQ(LatencyProbes::escapeRegex(QStringLiteral("/A.app/x[1](2)*+?{3}|^$\\y")),
        QStringLiteral("/A\\.app/x\\[1\\]\\(2\\)\\*\\+\\?\\{3\\}\\|\\^\\$\\\\y"));
}

} // namespace

namespace {

// The links differ only in the host, so a different result can come only from the host. The port
// 443 appears again in the expected log line.
QString serverAt(const QString &host)
{
    return QStringLiteral("vless://11111111-2222-3333-4444-555555555555@%1:443?type=tcp&security=none&encryption=none#S")
        .arg(host);
}

TEST_F(ProbeTest, AGroupIsMeasuredTogetherAndOnlyTheServerTheCoreRefusesIsSetApart)
{
    // The stand-in routes each inbound to its own outbound: "down.example" fails alone, and a
    // configuration naming "refused.example" does not load at all.
    qputenv("CORVANE_FAKE_XRAY_UNREACHABLE", "down.example");
    qputenv("CORVANE_FAKE_XRAY_REJECT_SERVER", "refused.example");
    auto tunnel = makeTunnel();
    const QStringList links { serverAt(QStringLiteral("a.example")), serverAt(QStringLiteral("down.example")),
        serverAt(QStringLiteral("refused.example")), serverAt(QStringLiteral("b.example")) };
    // Keyed by the position in links: 0 is a.example, 1 down.example, 2 refused.example and 3
    // b.example.
    QHash<int, int> results;
    ProbeObserver observer { .started = {}, .finished = [&](int index, int delay) { results.insert(index, delay); } };
    run(tunnel->probeLinks(links, observer, std::make_shared<ProbeStop>()));

    ASSERT_EQ(results.size(), 4);
    // The good servers stand on both sides of the failing ones, so the refusal at position 2 must
    // not cost position 3 its delay.
    EXPECT_GE(results[0], 0);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -1);
    EXPECT_GE(results[3], 0);
    // Both failing servers give -1, but only the refused one is logged as rejected; down.example
    // loads and merely fails to answer.
    const QStringList refused = logs.filter(QStringLiteral("rejected the server"));
    ASSERT_EQ(refused.size(), 1) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refused.first().startsWith(QLatin1String("[probe] xray rejected the server refused.example:443: ")))
        << refused.first().toStdString();
    EXPECT_EQ(tunnel->runningProbeCount(), 0);
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
}

} // namespace
