// The listener around the home route: imports of configure links with their messages, and
// toggles that wait for an idle connection state.

#include "deeplinktestsupport.h"
#include "support/eventloop.h"

#include "app/blocs/vpnbloc.h"
#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/data/storedsubscription.h"
#include "app/platform/deeplink/deeplinksource.h"
#include "app/presentation/deeplink/deeplinkactions.h"
#include "app/presentation/deeplink/deeplinklistener.h"
#include "app/services/deeplink/deeplinkservice.h"
#include "app/services/navigation/appnavigator.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace corvane;
using namespace std::chrono_literals;
using deeplinktest::ConsoleCapture;

namespace {

QString configureLink(const QString &address)
{
    return QStringLiteral("corvane://configure?url=") + QString::fromUtf8(QUrl::toPercentEncoding(address));
}

// Makes a subscription with the given number of distinct server links, s0.example upwards, that
// expires in 30 days. Zero gives an empty list, which the outcome table uses.
StoredSubscription subscriptionOf(int servers)
{
    QStringList links;
    for (int i = 0; i < servers; ++i)
        links.append(QStringLiteral("vless://11111111-2222-3333-4444-555555555555@s%1.example:443").arg(i));
    return StoredSubscription(links, QDateTime::currentDateTimeUtc().addDays(30), SubscriptionSource::subscription,
        QStringLiteral("https://sub.example"), std::nullopt, std::nullopt);
}

// Deep-link actions answered by the test.
struct FakeActions : DeeplinkActions
{
    // Each override below forwards to one of these functions. Calling an empty std::function
    // throws, so the Listener constructor fills all six.
    std::function<bool()> gated;
    std::function<QCoro::Task<SubscriptionFetchResult>(QString)> import;
    std::function<bool()> importing;
    std::function<QCoro::Task<>()> sync;
    std::function<QCoro::Task<>()> up;
    std::function<QCoro::Task<>()> down;

    bool isGated() const override { return gated(); }
    QCoro::Task<SubscriptionFetchResult> importSubscription(QString url) override { return import(std::move(url)); }
    bool isImporting() const override { return importing(); }
    QCoro::Task<> syncStatus() override { return sync(); }
    QCoro::Task<> connect() override { return up(); }
    QCoro::Task<> disconnect() override { return down(); }
};

// The listener with a service, state and navigator of its own; the import and the tunnel are
// stand-ins that record what they were asked.
class Listener : public ::testing::Test
{
protected:
    Listener()
    {
        // The members declared further down are already constructed here, so deps shares the very
        // objects that the tests inspect and drive.
        deps.deeplinks = service;
        deps.vpn = vpn;
        deps.navigator = navigator;
        deps.actions = actions;
        // Reads the fixture's field at call time, so a test can set it after construction; the
        // import result and importThrows work the same way.
        actions->gated = [this] { return gated; };
        // A suspended coroutine lambda reads its captures from the closure object, so that object
        // must outlive it. The function stored in actions, which the fixture holds, keeps it alive
        // across the wait.
        actions->import = [this](QString url) -> QCoro::Task<SubscriptionFetchResult> {
            imported.append(url);
            // Holds the import open until the test releases it.
            co_await importDone->wait();
            // Thrown after the wait, so the exception comes out of an import that is already under
            // way and reaches whoever awaits the task.
            if (importThrows)
                throw std::runtime_error("disk full");
            co_return importResult;
        };
        // True from the first recorded address until importDone fires, which is the time the
        // import above is held open.
        actions->importing = [this] { return !imported.isEmpty() && !importDone->hasFired(); };
        actions->sync = [this]() -> QCoro::Task<> {
            ++syncs;
            co_return;
        };
        actions->up = [this]() -> QCoro::Task<> {
            ++connects;
            co_return;
        };
        actions->down = [this]() -> QCoro::Task<> {
            ++disconnects;
            co_return;
        };
        QObject::connect(
            navigator.get(), &AppNavigator::messageRequested, [this](const QString &text) { messages.append(text); });
        QObject::connect(navigator.get(), &AppNavigator::closeModalsRequested, [this] { ++modalsClosed; });
    }

    // Builds a listener from deps as it stands now, so setVpn() and changes to settleLimit have to
    // come first. The caller owns the listener and decides when it appears.
    std::unique_ptr<DeeplinkListener> makeListener()
    {
        auto listener = std::make_unique<DeeplinkListener>(deps);
        // Records the value at each change, which lets a test check the whole sequence and not
        // just the final state. The raw pointer is fine because the connection ends with the
        // listener that sends the signal.
        QObject::connect(listener.get(), &DeeplinkListener::importingChanged,
            [this, l = listener.get()] { importingSeen.append(l->importing()); });
        return listener;
    }
    void finishImport() { importDone->fire(); }
    void setVpn(const VpnState &state)
    {
        // Both pointers must change together; otherwise a test would send events to one bloc while
        // the next listener watches another.
        vpn = std::make_shared<VpnBloc>(state);
        deps.vpn = vpn;
    }

    // The order of these members matters: the source is built with a path in dir, and the service
    // holds a plain pointer to the source. Destruction runs in reverse, so the pointer stays valid
    // for the service's whole life.
    QTemporaryDir dir;
    DeeplinkSource source { dir.path() + QStringLiteral("/links") };
    std::shared_ptr<DeeplinkService> service = std::make_shared<DeeplinkService>(&source);
    std::shared_ptr<VpnBloc> vpn = std::make_shared<VpnBloc>();
    std::shared_ptr<AppNavigator> navigator = std::make_shared<AppNavigator>();
    std::shared_ptr<OnceEvent> importDone = std::make_shared<OnceEvent>();
    std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
    DeeplinkListener::Dependencies deps;

    bool gated = false;
    bool importThrows = false;
    SubscriptionFetchResult importResult = SubscriptionFetchResult::success(subscriptionOf(3));
    QStringList imported;
    QStringList messages;
    QList<bool> importingSeen;
    int modalsClosed = 0;
    int syncs = 0;
    int connects = 0;
    int disconnects = 0;
    ConsoleCapture console;
};

TEST_F(Listener, TwoLinksBeforeItAppearsImportOnlyTheSecond)
{
    service->handleLink(configureLink(QStringLiteral("https://first.example/s")));
    // No listener has appeared yet, so this address replaces the first one as the pending value.
    service->handleLink(configureLink(QStringLiteral("https://second.example/s")));
    auto listener = makeListener();
    listener->appear();
    finishImport();

    ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(imported, QStringList { QStringLiteral("https://second.example/s") });
    EXPECT_EQ(messages, QStringList { S::serversAdded() });
    EXPECT_EQ(modalsClosed, 1);
    // Exactly one rise and one fall: a second import, even a short one, would add another pair.
    EXPECT_EQ(importingSeen, (QList<bool> { true, false }));
}

// While the root rebuilds its pages the old listener and its replacement are briefly both on
// screen; one link must still give one import.
TEST_F(Listener, TwoListenersOnScreenImportALinkOnce)
{
    auto outgoing = makeListener();
    auto incoming = makeListener();
    outgoing->appear();
    incoming->appear();
    service->handleLink(configureLink(QStringLiteral("https://first.example/s")));
    // Gives both listeners time to react while the import is still open. The spin after the
    // message then leaves time for a second import or message to show itself.
    test::spinFor(50);
    finishImport();

    ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty(); }));
    test::spinFor(50);
    EXPECT_EQ(imported, QStringList { QStringLiteral("https://first.example/s") });
    EXPECT_EQ(messages, QStringList { S::serversAdded() });
}

// Two listeners hear one toggle, whether the state is idle at once or settles later: one action,
// and the second listener does not act again on the state the first one brought about.
TEST_F(Listener, TwoListenersOnScreenToggleOnce)
{
    for (const bool busyFirst : { false, true }) {
        SCOPED_TRACE(busyFirst ? "while connecting" : "idle");
        // The previous round ends with a disconnect under way, so each round needs a fresh bloc
        // and zeroed counters. The listeners are local to the loop body and are replaced too.
        setVpn(VpnState(VpnLinkState::disconnected, false, false));
        connects = disconnects = 0;
        auto outgoing = makeListener();
        auto incoming = makeListener();
        outgoing->appear();
        incoming->appear();
        if (busyFirst)
            vpn->add(ConnectingStarted {});
        service->handleLink(QStringLiteral("corvane://toggle"));
        if (busyFirst) {
            // Lets the listeners take in the link while the state is still busy, so that the next
            // event is what ends their wait.
            test::spinFor(20);
            vpn->add(ConnectingFinished {});
        }
        ASSERT_TRUE(test::spinUntil([&] { return connects == 1; }));
        // The connect settles: a listener still waiting must not take that for its turn.
        vpn->add(TunnelStatusReceived { { QStringLiteral("CONNECTED") } });
        test::spinFor(50);
        EXPECT_EQ(connects, 1);
        EXPECT_EQ(disconnects, 0);
        EXPECT_TRUE(vpn->state().isConnected());
        // The listener that lost the claim must stop quietly; a warning here would mean that it
        // went on waiting until its limit.
        EXPECT_EQ(console.count(QStringLiteral("Toggle skipped")), 0);

        // The next link is the next action.
        service->handleLink(QStringLiteral("corvane://toggle"));
        // The tunnel now counts as connected, so the same link leads to a disconnect this time.
        ASSERT_TRUE(test::spinUntil([&] { return disconnects == 1; }));
        test::spinFor(50);
        EXPECT_EQ(disconnects, 1);
        EXPECT_EQ(connects, 1);
    }
}

TEST_F(Listener, ALinkDuringAnImportIsDropped)
{
    auto listener = makeListener();
    listener->appear();
    service->handleLink(configureLink(QStringLiteral("https://first.example/s")));
    // The second link must arrive while the import is really running, otherwise the test would not
    // reach the case it is about.
    ASSERT_TRUE(test::spinUntil([&] { return listener->importing(); }));
    service->handleLink(configureLink(QStringLiteral("https://second.example/s")));
    test::spinFor(50);
    finishImport();

    ASSERT_TRUE(test::spinUntil([&] { return !listener->importing(); }));
    EXPECT_EQ(imported, QStringList { QStringLiteral("https://first.example/s") });
    EXPECT_EQ(messages.size(), 1);
    // Dropped, not kept for later.
    EXPECT_EQ(service->pendingConfigureUrl(), std::nullopt);
}

// One row of the outcome table. Result and message are functions, so they are evaluated in the
// test body and not when the table is built; subscriptionOf() reads the current time and the texts
// come from the string table.
struct ResultCase
{
    const char *name;
    std::function<SubscriptionFetchResult()> result;
    std::function<QString()> message;
};

class ImportOutcome : public Listener, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(ImportOutcome, ShowsItsMessage)
{
    importResult = GetParam().result();
    auto listener = makeListener();
    listener->appear();
    service->handleLink(configureLink(QStringLiteral("https://sub.example/s")));
    finishImport();

    // Waits for the message and for the end of the import, so the check does not depend on which
    // of the two comes first.
    ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty() && !listener->importing(); }));
    EXPECT_EQ(messages, QStringList { GetParam().message() });
}

// The plural text needs more than one server: 2 gives serversAdded, while 1 and 0 both give
// serverAdded. The failed results show the message they carry themselves.
INSTANTIATE_TEST_SUITE_P(Table, ImportOutcome,
    ::testing::Values(
        ResultCase { "several", [] { return SubscriptionFetchResult::success(subscriptionOf(2)); }, &S::serversAdded },
        ResultCase { "one", [] { return SubscriptionFetchResult::success(subscriptionOf(1)); }, &S::serverAdded },
        ResultCase { "none", [] { return SubscriptionFetchResult::success(subscriptionOf(0)); }, &S::serverAdded },
        ResultCase { "notFound", [] { return SubscriptionFetchResult::notFound(); },
            [] { return *SubscriptionFetchResult::notFound().message(); } },
        ResultCase { "networkError", [] { return SubscriptionFetchResult::networkError(QStringLiteral("No route")); },
            [] { return QStringLiteral("No route"); } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Listener, AFailingImportIsLoggedAndSaysTheKeyWasNotSaved)
{
    importThrows = true;
    auto listener = makeListener();
    listener->appear();
    service->handleLink(configureLink(QStringLiteral("https://sub.example/s")));
    finishImport();

    ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList { S::keySaveFailed() });
    // The exception must not leave the listener marked as importing, since a link that arrives
    // during an import is dropped.
    EXPECT_FALSE(listener->importing());
    EXPECT_EQ(console.count(QStringLiteral("Deeplink subscription import failed")), 1)
        << console.lines().join(u'\n').toStdString();
}

TEST_F(Listener, AfterItLeftLinksArePendingAgain)
{
    auto listener = makeListener();
    listener->appear();
    // From here on the service must see no listener: the links below stay pending for the next one
    // and are not sent to an object that has left the screen.
    listener->disappear();
    service->handleLink(configureLink(QStringLiteral("https://later.example/s")));
    service->handleLink(QStringLiteral("corvane://toggle"));
    EXPECT_EQ(service->pendingConfigureUrl(), QStringLiteral("https://later.example/s"));
    EXPECT_TRUE(service->pendingToggle());
    EXPECT_TRUE(imported.isEmpty());
}

// One row of the toggle table: state and gated are the input, while connects, disconnects and
// keyMissing are what is expected from a single toggle.
struct ToggleCase
{
    const char *name;
    VpnState state;
    bool gated;
    int connects;
    int disconnects;
    bool keyMissing;
};

class IdleToggle : public Listener, public ::testing::WithParamInterface<ToggleCase>
{
};

TEST_P(IdleToggle, ActsOnTheLinkState)
{
    const ToggleCase &c = GetParam();
    setVpn(c.state);
    gated = c.gated;
    // Pending from before the listener appeared.
    service->handleLink(QStringLiteral("corvane://toggle"));
    auto listener = makeListener();
    listener->appear();

    // The row without a key ends in a message and no action, so either of them ends the wait. The
    // short spin after it would reveal a second action.
    ASSERT_TRUE(test::spinUntil([&] { return connects + disconnects > 0 || !messages.isEmpty(); }));
    test::spinFor(20);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(connects, c.connects);
    EXPECT_EQ(disconnects, c.disconnects);
    EXPECT_EQ(messages, c.keyMissing ? QStringList { S::keyFetchFailed() } : QStringList {});
    EXPECT_EQ(vpn->state().isConnecting(), c.connects == 1);
    EXPECT_EQ(vpn->state().isDisconnecting(), c.disconnects == 1);
}

// The first row is gated and still disconnects: a missing key stands in the way of connecting, not
// of disconnecting. The last row differs from the second in the gate alone and ends with the
// message.
INSTANTIATE_TEST_SUITE_P(Table, IdleToggle,
    ::testing::Values(ToggleCase { "connected", VpnState(VpnLinkState::connected, false, false), true, 0, 1, false },
        ToggleCase { "disconnectedWithKey", VpnState(VpnLinkState::disconnected, false, false), false, 1, 0, false },
        ToggleCase { "noKeyYet", VpnState(VpnLinkState::disconnected, false, false), true, 0, 0, true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Listener, AToggleWhileConnectingWaitsForIdleThenActsOnTheNewState)
{
    auto listener = makeListener();
    listener->appear();
    vpn->add(ConnectingStarted {});
    service->handleLink(QStringLiteral("corvane://toggle"));
    test::spinFor(50);
    EXPECT_EQ(connects + disconnects, 0);

    // The action follows the state at the end of the wait. Now that the tunnel is connected, the
    // toggle disconnects; a choice made when the link arrived would not have known this.
    vpn->add(TunnelStatusReceived { { QStringLiteral("CONNECTED") } });
    ASSERT_TRUE(test::spinUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(connects, 0);
    EXPECT_TRUE(vpn->state().isDisconnecting());
}

TEST_F(Listener, AToggleThatCannotWaitForIdleIsSkippedWithAWarning)
{
    // Set before the listener is built, and short so that the test soon sees the wait give up.
    // ConnectingFinished is held back until the warning has been logged.
    deps.settleLimit = 100ms;
    auto listener = makeListener();
    listener->appear();
    vpn->add(ConnectingStarted {});
    service->handleLink(QStringLiteral("corvane://toggle"));

    ASSERT_TRUE(test::spinUntil(
        [&] { return console.count(QStringLiteral("[Deeplink] Toggle skipped: boot sync timed out")) == 1; }));
    // Settling later no longer toggles.
    vpn->add(ConnectingFinished {});
    // The state is idle again, so a toggle that was merely delayed would act within this time.
    test::spinFor(50);
    EXPECT_EQ(connects + disconnects, 0);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
