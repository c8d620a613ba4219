// The quit handshake with a tunnel service in the registry.
#include "tunnelservicetestsupport.h"

#include "app/services/lifecycle/applifecycleservice.h"
#include "channels/methodchannel.h"

#include "support/eventloop.h"

using namespace corvane;
using namespace tunnelservicetest;

namespace {

// Sends the quit request through the method channel by name, so the handler registration is tested
// along with the shutdown itself.
class TunnelServiceShutdownTest : public TunnelServiceFixture
{
protected:
    QVariant prepareForShutdown()
    {
        return test::await(
            MethodChannel(AppLifecycleService::channelName).invokeMethod(QStringLiteral("prepareForShutdown")));
    }

    // Built with the fixture, before SetUp fills the registry, so each test hands it the service
    // and the state through attachTunnel.
    AppLifecycleService lifecycle;
};

TEST_F(TunnelServiceShutdownTest, DisconnectsAConnectedTunnelBeforeAnswering)
{
    // Default options: this test runs on the service's own timers and clock, not on the
    // hand-driven ones.
    auto service = makeService();
    lifecycle.attachTunnel(service, vpn);
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(password));
    connectToEnd();
    ASSERT_TRUE(vpn->state().isConnected());
    lifecycle.initialize();

    EXPECT_EQ(prepareForShutdown(), QVariant(true));

    EXPECT_FALSE(vpn->state().isConnected());
    EXPECT_FALSE(service->engine().hasTunProcess());
    EXPECT_FALSE(service->engine().hasCoreProcess());
    // Stopping the processes is not enough; the DNS servers must also be back at these values by
    // the time the answer arrives.
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), (QStringList { "192.168.1.1", "fd00::1" }));
    EXPECT_EQ(logCount(QStringLiteral("Shutting down active VPN session (reason=native)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("VPN shutdown completed (reason=native)")), 1);
}

// The unanswered password dialog keeps connect() suspended, so the quit request arrives in the
// middle of connecting.
TEST_F(TunnelServiceShutdownTest, EndsAConnectingPhaseFirst)
{
    auto service = makeService(manualOptions());
    lifecycle.attachTunnel(service, vpn);
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    answerDialogsLater();
    vpn->add(ConnectingStarted {});
    QCoro::Task<> connecting = service->connect();
    ASSERT_TRUE(test::spinUntil([&] { return dialogs.size() == 1; }));
    lifecycle.initialize();
    // Drops the states recorded while connecting began, so that first() below is the first one
    // caused by the shutdown.
    vpnStates.clear();

    EXPECT_EQ(prepareForShutdown(), QVariant(true));

    ASSERT_FALSE(vpnStates.isEmpty());
    EXPECT_EQ(vpnStates.first(), VpnState()) << "ConnectingFinished came first";
    EXPECT_EQ(logCount(QStringLiteral("disconnect requested")), 1);
    // The connect coroutine still waits for its dialog. An empty answer lets it finish while the
    // fixture's objects are alive.
    navigator->completeModal(dialogs[0], QVariant());
    test::await(std::move(connecting));
}

// With no session the handshake still answers true, and it must do so without asking the service
// to disconnect.
TEST_F(TunnelServiceShutdownTest, NothingToDoWhenIdle)
{
    auto service = makeService(manualOptions());
    lifecycle.attachTunnel(service, vpn);
    lifecycle.initialize();

    EXPECT_EQ(prepareForShutdown(), QVariant(true));

    EXPECT_EQ(logCount(QStringLiteral("No active VPN session at shutdown (reason=native)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("disconnect requested")), 0);
}

} // namespace
