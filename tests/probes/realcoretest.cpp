// Whole groups measured through Debian's real v2ray as the probe core, against real v2ray
// servers, a silent server and links the core cannot run, all on 127.0.0.1. A result counts
// only when the server's access log shows the request. Skipped when v2ray is not installed.

#include "probetestsupport.h"
#include "support/eventloop.h"

#include "app/data/servermapper.h"
#include "app/presentation/serverpingcubit.h"
#include "engine/corelocator.h"
#include "engine/latencyprobes.h"
#include "engine/linuxtunnel.h"
#include "engine/probestop.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace probetest;
using namespace std::chrono_literals;

namespace {

const QString rejectedSecret = QStringLiteral("not-a-uuid-secret");

// A well-formed link whose security type the tests expect v2ray to refuse before anything is
// started for it.
QString realityLink()
{
    return QStringLiteral("vless://%1@127.0.0.1:9?type=tcp&security=reality&sni=r.example&pbk="
                          "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG&sid=ab&fp=chrome&encryption=none#R")
        .arg(uuid);
}

// How a group is spread over probe cores; both numbers go straight into ProbeLimits.
struct Layout
{
    const char *name;
    int serversPerCore;
    int maxCores;
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Layout &layout, std::ostream *out)
{
    *out << layout.name;
}

class RealCoreGroup : public ::testing::TestWithParam<Layout>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (v2rayPath().isEmpty())
            GTEST_SKIP() << "v2ray is not installed";
        CoreLocator::forgetVersions();
    }
    QObject owner;
    QStringList logs;
    // Keeps each line as decorateLocally returns it, so the tests can match the area prefix, such
    // as "[probe]", along with the text.
    LatencyProbes::LogCallback log = [this](const LogArea &area, const QString &message) {
        logs << area.decorateLocally(message);
    };
};

// Mixes three working servers with a silent one, one with a bad id and one of an unsupported kind,
// and checks that each result lands on the index of its own link.
TEST_P(RealCoreGroup, EachServerGetsItsOwnResultAndOnlyTheRejectedOneIsSetApart)
{
    CheckServer check;
    V2RayServers servers(2, 1);
    ASSERT_TRUE(servers.start());
    SilentServer silent;
    const QStringList good = servers.links();
    const QString rejected = QStringLiteral("vless://%1@127.0.0.1:%2?type=tcp&security=none&encryption=none#Bad")
                                 .arg(rejectedSecret)
                                 .arg(good.front().section(u':', 2, 2).section(u'?', 0, 0));
    //                          0        1              2         3        4              5
    const QStringList links { good[0], silent.link(), rejected, good[2], realityLink(), good[1] };

    const Layout layout = GetParam();
    LatencyProbes probes(&owner, log, LatencyProbes::locatedCore(),
        ProbeLimits { .budget = 3s, .serversPerCore = layout.serversPerCore, .maxCores = layout.maxCores });
    QHash<int, int> results;
    QList<int> startedOrder;
    // The observer checks for an index that is already present, since a plain insert would
    // overwrite the first result and hide the second call.
    ProbeObserver observer { .started = [&](int index) { startedOrder << index; },
        .finished = [&](int index, int delay) {
            EXPECT_FALSE(results.contains(index)) << "told twice: " << index;
            results.insert(index, delay);
        } };
    int mostCores = 0;
    // Samples the number of cores every 5 ms while the event loop runs. A core that lives for less
    // than that can be missed, so the figure is the highest count seen, not an exact peak.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Less the server.
        mostCores = std::max(mostCores, liveChildrenRunning(v2rayPath()) - 1);
    });
    watch.start(5);
    test::await(probes.probeLinks(links, observer));
    watch.stop();

    // Has to stop the test on a mismatch: reading a missing index from the hash below would insert
    // 0, which passes as a good delay.
    ASSERT_EQ(results.size(), links.size());
    EXPECT_GE(results[0], 0);
    EXPECT_GE(results[3], 0) << "Shadowsocks through the same core";
    EXPECT_GE(results[5], 0);
    EXPECT_EQ(results[1], -1) << "silent";
    EXPECT_EQ(results[2], -1) << "rejected by the core";
    EXPECT_EQ(results[4], -1) << "REALITY cannot run on v2ray";
    // Neither the rejected link nor the REALITY one may be reported as started, although both get
    // a result of -1.
    EXPECT_FALSE(startedOrder.contains(2));
    EXPECT_FALSE(startedOrder.contains(4));
    EXPECT_LE(mostCores, layout.maxCores);

    // The three answers went through the servers, not around them.
    EXPECT_EQ(check.requests(), 3);
    const QString checkPort = qEnvironmentVariable("CORVANE_CONNECTIVITY_URL").section(u':', 2, 2).section(u'/', 0, 0);
    // One accepted line per working server. The silent server's traffic does not pass through
    // these servers and adds none.
    EXPECT_EQ(servers.accessLog().count(QStringLiteral("accepted tcp:127.0.0.1:") + checkPort), 3) << servers.accessLog().toStdString();
    EXPECT_GE(silent.connections(), 1);

    const QStringList rejections = logs.filter(QStringLiteral("rejected the server"));
    ASSERT_EQ(rejections.size(), 1) << logs.join(u'\n').toStdString();
    EXPECT_TRUE(rejections.first().startsWith(QStringLiteral("[probe] v2ray rejected the server 127.0.0.1:")));
    // The core's own error text is kept for the log, with the id masked.
    EXPECT_TRUE(rejections.first().contains(QStringLiteral("invalid UUID: ***"))) << rejections.first().toStdString();
    EXPECT_EQ(logs.filter(QStringLiteral("[probe] not measured: REALITY is not supported by v2ray 4.34")).size(), 1)
        << logs.join(u'\n').toStdString();
    EXPECT_FALSE(logs.join(u'\n').contains(rejectedSecret)) << "the key stays out of the log";
    // A core may take a moment to exit after the last result, so this waits. The one process left
    // is the v2ray server itself.
    EXPECT_TRUE(test::spinUntil([] { return liveChildrenRunning(v2rayPath()) == 1; })) << "no probe core outlives its group";
}

// The first layout has room for all six links in one core; the second allows two links per core
// and two cores at a time, so the group has to be split. The lambda makes the layout's name part
// of the test name.
INSTANTIATE_TEST_SUITE_P(Layouts, RealCoreGroup,
    ::testing::Values(Layout { "AllInOneCore", 250, 4 }, Layout { "TwoServersPerCoreTwoCoresAtOnce", 2, 2 }),
    [](const ::testing::TestParamInfo<Layout> &info) { return std::string(info.param.name); });

// As a TEST_F this runs once, outside the layouts, and has no parameter, so GetParam() must not be
// called here.
TEST_F(RealCoreGroup, AStoppedCheckEndsAtOnceAndLeavesNoProbeCore)
{
    CheckServer check;
    V2RayServers servers(1, 0);
    ASSERT_TRUE(servers.start());
    SilentServer silentA;
    SilentServer silentB;
    // Only the stop can end this check: the silent servers have all the time in the world.
    LatencyProbes probes(&owner, log, LatencyProbes::locatedCore(), ProbeLimits { .budget = std::chrono::hours(1) });
    // The cubit's probe function holds a reference to the engine, which is declared first and
    // therefore outlives the cubit.
    ServerPingCubit cubit(ServerPingCubit::GroupProbe(
        [&probes](QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop) -> QCoro::Task<> {
            co_await probes.probeLinks(std::move(links), std::move(observer), std::move(stop));
        }));
    const Server answering = *ServerMapper::fromConfigUrl(servers.links().front());
    const Server a = *ServerMapper::fromConfigUrl(silentA.link());
    const Server b = *ServerMapper::fromConfigUrl(silentB.link());

    QCoro::Task<> checkTask = cubit.checkCategory(QStringLiteral("Regular"), { a, answering, b });
    // Stops only when one server has answered and both silent ones hold a connection, so the stop
    // meets one finished measurement and two under way.
    ASSERT_TRUE(test::spinUntil([&] {
        return cubit.state().statusFor(answering.id()) == PingStatus::ok && silentA.connections() > 0
            && silentB.connections() > 0;
    }));
    ASSERT_EQ(liveChildrenRunning(v2rayPath()), 2) << "the server and one probe core";

    cubit.stopCheck();
    // With a budget of one hour, this returns in reasonable time only if the stop really ends the
    // probes.
    test::await(std::move(checkTask));
    EXPECT_EQ(cubit.state().checkingCategory(), std::nullopt);
    // A measurement that was cut short counts as not made, not as failed, while the answer that
    // had already come in is kept.
    EXPECT_EQ(cubit.state().statusFor(a.id()), PingStatus::unknown);
    EXPECT_EQ(cubit.state().statusFor(b.id()), PingStatus::unknown);
    EXPECT_EQ(cubit.state().statusFor(answering.id()), PingStatus::ok);
    EXPECT_TRUE(test::spinUntil([] { return liveChildrenRunning(v2rayPath()) == 1; })) << "only the server is left";
    EXPECT_EQ(probes.runningCount(), 0);

    // The engine keeps working for the next check.
    test::await(cubit.checkCategory(QStringLiteral("Regular"), { answering }));
    EXPECT_EQ(cubit.state().statusFor(answering.id()), PingStatus::ok);
}

// Goes through the tunnel engine's own entry point, without handing it a core or a LatencyProbes.
TEST_F(RealCoreGroup, TheLinuxEngineMeasuresAGroupThroughTheCoreItFinds)
{
    CheckServer check;
    V2RayServers servers(1, 1);
    ASSERT_TRUE(servers.start());
    SilentServer silent;
    LinuxTunnelOptions options;
    // Limits how long the silent server can hold up the group.
    options.probeBudget = 3s;
    LinuxTunnel engine(log, [](const DesktopTunnelStatus &) {}, options);
    const QStringList links { servers.links()[0], silent.link(), servers.links()[1] };
    QHash<int, int> results;
    // The started callback is left empty, so the engine has to do without it.
    ProbeObserver observer { .started = {}, .finished = [&](int index, int delay) { results.insert(index, delay); } };
    test::await(engine.probeLinks(links, observer, {}));

    ASSERT_EQ(results.size(), 3);
    EXPECT_GE(results[0], 0);
    EXPECT_EQ(results[1], -1);
    EXPECT_GE(results[2], 0);
    EXPECT_EQ(check.requests(), 2) << "both answers came through the servers";
    EXPECT_TRUE(test::spinUntil([] { return liveChildrenRunning(v2rayPath()) == 1; })) << "only the server is left";
}

} // namespace
