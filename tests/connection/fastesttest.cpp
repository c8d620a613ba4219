/*
 * Drives the choice of the fastest server against a local HTTP service: a catalogue is stored, the
 * priority and subscription answers are set, then a resolver runs and its status, server and
 * message are checked. The source of the catalogue decides the traffic, as one with a subscription
 * address is fetched again beside the priority request and a manual one is not. Request counts and
 * captured log lines show which way was taken where the result alone would not. Answers have to be
 * set before resolving, because a path without one gets a 404.
 */
#include "connectiontestsupport.h"
#include "fakehttpservice.h"

#include "app/text/stringstable.h"
#include "app/data/fastestserverresolver.h"
#include "app/data/servermapper.h"
#include "app/data/serverpriorityrepository.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"

#include "support/eventloop.h"

using namespace corvane;
using namespace connectiontest;

namespace {

const QString kPriority = QStringLiteral("/v1/servers/priority");
const QString kSubscription = QStringLiteral("/sub/user-key");

// The remark is percent-encoded and uses the first host label as name: "nl2.example.net" gives
// "de%3A%20nl2", which reads "de: nl2" and is mapped to the name "nl2". The country stays "de"
// whatever the host.
QString regular(const QString &host)
{
    return vless(host, QStringLiteral("de%3A%20") + host.section(u'.', 0, 0));
}

// Decoded, the remark ends in " &Premium", the marker that keeps a server out of the regular ones.
QString premium(const QString &host)
{
    return vless(host, QStringLiteral("nl%3A%20") + host.section(u'.', 0, 0) + QStringLiteral("%20%26Premium"));
}

class FastestServerResolverTest : public ::testing::Test
{
protected:
    // A catalogue fetched from the fake subscription service (refreshed on resolve), or typed in
    // by hand (not refreshed). Gives the servers the selection state would hold.
    QList<Server> storeCatalogue(const QStringList &links, bool fromSubscription)
    {
        // The expiry lies 30 days ahead, so the record is still valid while the test runs. Only
        // the subscription kind carries an address to refresh from.
        const StoredSubscription record(links, QDateTime::currentDateTimeUtc().addDays(30),
            fromSubscription ? SubscriptionSource::subscription : SubscriptionSource::manual,
            fromSubscription ? std::optional<QString>(service.url(kSubscription)) : std::nullopt, std::nullopt,
            std::nullopt);
        test::await(subscriptions->save(record));
        return ServerMapper::fromSubscription(record);
    }

    FastestServerResolution resolve(QList<Server> servers, const QString &priorityBase = {})
    {
        ServerPriorityRepository::Options options;
        // The repository is built anew for each call, so a single case can point it at another
        // base while the subscription address stays on the fake service.
        options.endpoint
            = *ServerPriorityRepository::endpointUnder(priorityBase.isEmpty() ? service.base() : priorityBase);
        FastestServerResolver resolver(std::make_shared<ServerPriorityRepository>(api, options), subscriptions);
        return test::await(resolver.resolve(std::move(servers)));
    }

    // Declaration order matters here: the subscription repository is built from the storage and
    // the API client above it.
    Storage storage;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(std::make_shared<HttpClient>());
    std::shared_ptr<SubscriptionRepository> subscriptions
        = std::make_shared<SubscriptionRepository>(storage.local, api);
    FakeHttpService service;
    LogCapture log;
};

TEST_F(FastestServerResolverTest, AsksPriorityAndRefreshesTogetherAndPicksFromTheFreshCatalogue)
{
    // The old host is missing from the fresh catalogue, so a result from there can only come from
    // the refresh.
    const QList<Server> stale = storeCatalogue({ regular(QStringLiteral("old.example.net")) }, true);
    // Each answer waits for the other request, so only requests under way together get answers.
    service.answer(kSubscription,
        { 200,
            subscriptionBody(
                { regular(QStringLiteral("de1.example.net")), regular(QStringLiteral("nl2.example.net")) }),
            kPriority });
    service.answer(kPriority, { 200, R"(["nl2.example.net","de1.example.net"])", kSubscription });

    const FastestServerResolution resolution = resolve(stale);

    ASSERT_EQ(resolution.status(), FastestResolveStatus::success);
    // The priority order decides, not the catalogue order: nl2 is second in the subscription but
    // first in the priority list.
    EXPECT_EQ(resolution.server()->host(), QStringLiteral("nl2.example.net"));
    EXPECT_EQ(resolution.server()->name(), QStringLiteral("nl2"));
    EXPECT_FALSE(resolution.message().has_value());
    EXPECT_EQ(service.count(kPriority), 1);
    EXPECT_EQ(service.count(kSubscription), 1);
    const auto stored = test::await(subscriptions->getCurrent());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->servers().size(), 2);
}

TEST_F(FastestServerResolverTest, MatchesNodeLabelsOfTheRefreshedCatalogue)
{
    // The hosts are bare addresses that the priority list does not contain, so only the labels can
    // match. " NL2 " and "  nl2 " meet once outer blanks and case are ignored, which selects the
    // second server, 10.0.0.2.
    const QList<Server> stale = storeCatalogue({ regular(QStringLiteral("old.example.net")) }, true);
    service.answer(kSubscription,
        { 200,
            subscriptionBody({ regular(QStringLiteral("10.0.0.1")), regular(QStringLiteral("10.0.0.2")) },
                { QStringLiteral("de1"), QStringLiteral(" NL2 ") }) });
    service.answer(kPriority, { 200, R"(["  nl2 ","de1"])" });

    const FastestServerResolution resolution = resolve(stale);

    ASSERT_EQ(resolution.status(), FastestResolveStatus::success);
    EXPECT_EQ(resolution.server()->host(), QStringLiteral("10.0.0.2"));
}

TEST_F(FastestServerResolverTest, NoMatchTakesFirstRegularServerWithWarning)
{
    // A manual catalogue: only the priority endpoint is asked.
    const QList<Server> servers
        = storeCatalogue({ premium(QStringLiteral("p1.example.net")), regular(QStringLiteral("a.example.net")),
                             regular(QStringLiteral("b.example.net")) },
            false);
    // The first host is unknown and the second belongs to a premium server, so neither counts as a
    // match. The fallback also passes over p1, although it leads the catalogue, and takes
    // a.example.net.
    service.answer(kPriority, { 200, R"(["xx.example.net","p1.example.net"])" });

    const FastestServerResolution resolution = resolve(servers);

    ASSERT_EQ(resolution.status(), FastestResolveStatus::success);
    EXPECT_EQ(resolution.server()->host(), QStringLiteral("a.example.net"));
    EXPECT_EQ(log.count(QtWarningMsg,
                  QStringLiteral("[Fastest] Priority hosts [xx.example.net, p1.example.net] did not match regular "
                                 "servers; falling back to first regular a.example.net")),
        1);
    EXPECT_EQ(service.count(kSubscription), 0);
    EXPECT_EQ(service.count(kPriority), 1);
}

TEST_F(FastestServerResolverTest, PriorityServiceTroubleGivesTheNetworkProblemsMessage)
{
    struct Case
    {
        const char *name;
        bool down;
        int status;
        QByteArray body;
        const char *statusText;
    };
    // No answer and a 503 are both network errors. In the last two cases the first element is a
    // usable host, yet one bad element makes the whole list invalid. The status text differs only
    // in the log, as the user sees the same message each time.
    const Case cases[] = {
        { "service down", true, 0, {}, "ServerPriorityStatus.networkError" },
        { "service answers 503", false, 503, "[]", "ServerPriorityStatus.networkError" },
        { "a host and a number", false, 200, R"(["de1.example.net",5])", "ServerPriorityStatus.invalidResponse" },
        { "a host and a blank", false, 200, R"(["de1.example.net"," "])", "ServerPriorityStatus.invalidResponse" },
    };
    // The stored server is the one named in the priority lists, so a failure here cannot come from
    // a missing match.
    const QList<Server> servers = storeCatalogue({ regular(QStringLiteral("de1.example.net")) }, true);
    service.answer(kSubscription, { 200, subscriptionBody({ regular(QStringLiteral("de1.example.net")) }) });
    int refreshes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, so one warning is expected every time. The service's
        // request counts run on, which is why the refreshes are compared with a growing number.
        log.clear();
        service.answer(kPriority, { c.status, c.body });
        const QString base = c.down ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : service.base();

        const FastestServerResolution resolution = resolve(servers, base);

        EXPECT_EQ(resolution.status(), FastestResolveStatus::priorityUnavailable);
        EXPECT_FALSE(resolution.server().has_value());
        EXPECT_EQ(resolution.message(), S::priorityNetworkIssue());
        EXPECT_EQ(
            log.count(QtWarningMsg, QStringLiteral("[Fastest] Priority API failed: ") + QLatin1String(c.statusText)),
            1);
        // The refresh still ran beside the failed request.
        EXPECT_EQ(service.count(kSubscription), ++refreshes);
    }
}

TEST_F(FastestServerResolverTest, CatalogueWithoutUsableServers)
{
    service.answer(kPriority, { 200, R"(["de1.example.net"])" });

    // The priority list names this very host, but a premium server is still not chosen.
    const QList<Server> onlyPremium = storeCatalogue({ premium(QStringLiteral("de1.example.net")) }, false);
    const FastestServerResolution noRegular = resolve(onlyPremium);
    EXPECT_EQ(noRegular.status(), FastestResolveStatus::noRegularServers);
    EXPECT_EQ(noRegular.message(), S::noRegularServersForFastest());

    // Takes the earlier record out of storage, so that neither the caller nor the repository has a
    // server to offer.
    test::await(subscriptions->clear());
    const FastestServerResolution empty = resolve({});
    EXPECT_EQ(empty.status(), FastestResolveStatus::noServers);
    EXPECT_EQ(empty.message(), S::addKeyFirst());
    EXPECT_EQ(service.count(kSubscription), 0);
}

TEST_F(FastestServerResolverTest, EmptyCatalogueIsFilledByTheRefresh)
{
    // The record holds no servers but does hold the subscription address, which is all the refresh
    // needs. The caller passes an empty list as well, so the server found must come from the
    // fetched answer.
    storeCatalogue({}, true);
    service.answer(kSubscription, { 200, subscriptionBody({ regular(QStringLiteral("de1.example.net")) }) });
    service.answer(kPriority, { 200, R"(["de1.example.net"])" });

    const FastestServerResolution resolution = resolve({});

    ASSERT_EQ(resolution.status(), FastestResolveStatus::success);
    EXPECT_EQ(resolution.server()->host(), QStringLiteral("de1.example.net"));
}

TEST_F(FastestServerResolverTest, FailedRefreshGoesOnWithTheCallersCatalogue)
{
    const QList<Server> servers = storeCatalogue(
        { regular(QStringLiteral("de1.example.net")), regular(QStringLiteral("nl2.example.net")) }, true);
    service.answer(kSubscription, { 503, "{}" });
    // Names the second server, so success cannot be mistaken for the fallback to the first regular
    // one.
    service.answer(kPriority, { 200, R"(["nl2.example.net"])" });

    const FastestServerResolution resolution = resolve(servers);

    ASSERT_EQ(resolution.status(), FastestResolveStatus::success);
    EXPECT_EQ(resolution.server()->host(), QStringLiteral("nl2.example.net"));
    // The failed refresh shows up only as this warning, while the resolution itself still
    // succeeds.
    EXPECT_EQ(log.count(QtWarningMsg,
                  QStringLiteral("[Fastest] Subscription refresh failed: SubscriptionFetchStatus.serviceUnavailable")),
        1);
}

} // namespace
