// The busy fall-backs, driven by hand, and the probe's time limit.
#include "tunnelservicetestsupport.h"

#include "app/text/stringstable.h"

#include "support/eventloop.h"

using namespace corvane;
using namespace tunnelservicetest;
using namespace std::chrono_literals;

namespace {

using TunnelServiceFallbackTest = TunnelServiceFixture;

TEST_F(TunnelServiceFallbackTest, OfTwoQuickConnectsOnlyTheSecondsFallbackActs)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    answerDialogsLater(); // both connects wait for their password dialog

    vpn->add(ConnectingStarted {});
    QCoro::Task<> first = service->connect();
    QCoro::Task<> second = service->connect();
    ASSERT_TRUE(test::spinUntil([&] { return dialogs.size() == 2; }));
    EXPECT_EQ(service->operationSeq(), 2);
    const QList<ManualTimers::Armed> fallbacks = timers->oneShots(20s);
    ASSERT_EQ(fallbacks.size(), 2);

    // The first request's timer, even if it had not been cancelled, finds its request superseded.
    fallbacks[0].fire();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(vpn->state().isConnecting());

    fallbacks[1].fire();
    EXPECT_EQ(messages, QStringList { S::checkInternet() });
    EXPECT_FALSE(vpn->state().isConnecting());
    EXPECT_EQ(logCount(QStringLiteral("Busy fallback fired after 20s")), 1);

    // One at a time: the navigator's waiters each expect one completion per wake-up.
    navigator->completeModal(dialogs[0], QVariant());
    test::await(std::move(first));
    navigator->completeModal(dialogs[1], QVariant());
    test::await(std::move(second));
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(TunnelServiceFallbackTest, ConnectedTunnelLeavesTheEngineFallbackNothingToDo)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(password));
    vpn->add(ConnectingStarted {});
    test::await(service->connect());
    ASSERT_TRUE(vpn->state().isConnected());

    const QList<ManualTimers::Armed> engineFallbacks = timers->oneShots(60s);
    ASSERT_EQ(engineFallbacks.size(), 1);
    engineFallbacks[0].fire();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Busy fallback fired after 60s")), 0);

    // A disconnect that never hears back is released by its own fall-back.
    vpn->add(DisconnectingStarted {});
    test::await(service->disconnect());
    const QList<ManualTimers::Armed> settle = timers->oneShots(1s);
    ASSERT_EQ(settle.size(), 1);
    engineFallbacks[0].fire();
    EXPECT_TRUE(vpn->state().isDisconnecting()) << "an old request's timer stays inert";
    settle[0].fire();
    EXPECT_EQ(vpn->state(), VpnState());
}

TEST_F(TunnelServiceFallbackTest, ProbeOfAServerThatNeverAnswersGivesMinusOne)
{
    qputenv("CORVANE_FAKE_XRAY_SILENT", "1");
    TunnelServiceOptions options = manualOptions();
    options.probeLimit = 300ms;
    auto service = makeService(options);

    EXPECT_EQ(test::await(service->probeConfigUrl(localServer(QStringLiteral("de: Frankfurt")))), -1);

    // Let the abandoned probe end before the engine goes away; a core we stopped is no failure
    // worth a log line.
    service->engine().stopProbes();
    EXPECT_TRUE(test::spinUntil([&] { return tunneltest::liveChildrenOfThisTest().isEmpty(); }));
    test::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(logHas(QStringLiteral("[probe] xray exited")));
}

} // namespace
