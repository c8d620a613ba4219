// The traffic state over a real settings file and a local fake of the subscription service.

#include "keystestsupport.h"
#include "support/eventloop.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace keystest;

namespace {

// Runs the traffic cubit against a stored subscription and a local server, and checks both its
// current state and the exact list of states it emits. The fixture records the emitted states from
// its construction on; a test stores a record, sets the server's answer where it needs one, then
// awaits load() or refresh(). load() shows what the store holds, while refresh() asks the server
// when there is a subscription. The last test uses a fixture whose store fails.
const QString serverLink = vless(QStringLiteral("a.example"));
constexpr qint64 gib = TrafficQuota::bytesPerGiB;

class Traffic : public Catalogue
{
protected:
    Traffic()
    {
        // The base fixture has already made the cubit. Connecting before a test acts means that
        // the list misses no state.
        QObject::connect(
            traffic.get(), &TrafficCubit::stateChanged, [this](const TrafficState &state) { emitted.append(state); });
    }

    // A stored subscription from the fake service with 10 GiB, of which `usedGiB` are used.
    void storeSubscription(qint64 usedGiB)
    {
        storeRecord(StoredSubscription({ serverLink }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
            SubscriptionSource::subscription, address(QStringLiteral("sub")), 10 * gib, usedGiB * gib, {}));
    }
    // The service's answer: 10 GiB, `usedGiB` used, after `delayMs`.
    void answerUsed(qint64 usedGiB, int delayMs = 0)
    {
        answer(QStringLiteral("sub"),
            { 200,
                subscriptionBody(QStringLiteral("2099-01-01T00:00:00Z"), { serverLink },
                    QStringLiteral(R"("traffic_limit_bytes":%1,"traffic_used_bytes":%2)")
                        .arg(10 * gib)
                        .arg(usedGiB * gib)
                        .toUtf8()),
                delayMs });
    }

    QList<TrafficState> emitted;
};

TrafficQuota used(qint64 usedGiB)
{
    // Used comes before the limit here, the reverse of the order in StoredSubscription above.
    return TrafficQuota(TrafficQuotaKind::limited, usedGiB * gib, 10 * gib);
}

using TrafficOverBrokenStore = BrokenCatalogue;

} // namespace

TEST_F(Traffic, LoadShowsTheStoredQuotaWithoutNetwork)
{
    test::await(traffic->load());
    EXPECT_TRUE(emitted.isEmpty()); // still the unknown quota
    EXPECT_EQ(traffic->state(), TrafficState());

    storeSubscription(3);
    test::await(traffic->load());
    EXPECT_EQ(traffic->state(), TrafficState(used(3), false));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Traffic, WithoutASubscriptionARefreshEndsWithTheUnknownQuota)
{
    test::await(traffic->refresh());
    // The refreshing flag is raised and lowered even though there is nothing to ask for.
    EXPECT_EQ(emitted, (QList<TrafficState> { TrafficState(TrafficQuota(), true), TrafficState() }));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Traffic, ARefreshWhileOneRunsIsIgnoredUnlessForcedAndForcedOnesShareTheRequest)
{
    storeSubscription(3);
    test::await(traffic->load());
    // The answer differs from the stored 3 GiB, so the state shows where it came from. The 200 ms
    // keep the request open while the next two refreshes are made.
    answerUsed(4, 200);

    QCoro::Task<> first = traffic->refresh();
    // Once the server has seen the request, the calls below are certain to meet a running refresh.
    ASSERT_TRUE(test::spinUntil([this] { return server.requestCount() == 1; }));
    EXPECT_EQ(traffic->state(), TrafficState(used(3), true));

    QCoro::Task<> ignored = traffic->refresh();
    // The ignored call is finished at once, whereas the forced one stays pending until the running
    // request ends.
    EXPECT_TRUE(ignored.isReady());
    QCoro::Task<> forced = traffic->refresh(true);
    EXPECT_FALSE(forced.isReady());

    test::await(std::move(first));
    test::await(std::move(forced));
    EXPECT_EQ(server.requestCount(), 1);
    // One state from load(), one from the start of the refresh and one from its end: the ignored
    // and the forced call add none.
    EXPECT_EQ(emitted,
        (QList<TrafficState> {
            TrafficState(used(3), false), TrafficState(used(3), true), TrafficState(used(4), false) }));

    // Once it has finished, the next plain refresh asks again.
    test::await(traffic->refresh());
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(TrafficOverBrokenStore, AFailedRefreshIsLoggedAndEndsRefreshing)
{
    // The store's failure does not leave the coroutine as an exception: awaiting it returns
    // normally, the flag is down again and the log holds one entry.
    test::await(traffic->refresh());
    EXPECT_EQ(traffic->state(), TrafficState());
    EXPECT_EQ(countLogged(QStringLiteral("Traffic refresh failed")), 1);
}
