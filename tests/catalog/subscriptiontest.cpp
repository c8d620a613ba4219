// The subscription exchange against a local fake of the subscription service, the stored record
// and the catalogue edits, over a real settings file.

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"
#include "support/eventloop.h"

#include "app/text/applanguagescope.h"
#include "app/data/coreversion.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace std::chrono_literals;

namespace {

// Written as the service sends them, for use in answer bodies. Tests that need an expiry close to
// now calculate it from the current time instead.
const QString future = QStringLiteral("2099-01-01T00:00:00Z");
const QString past = QStringLiteral("2001-01-01T00:00:00Z");

class SubscriptionExchange : public ::testing::Test
{
protected:
    // Log buffer, language and core version source are process-wide, so each test has to start
    // from known values. English is fixed because the tests compare the user messages word for
    // word. Storage and client already exist when this body runs, so the repository can be made
    // here.
    SubscriptionExchange()
    {
        AppLogBuffer::instance().resetForTests();
        AppLanguageScope::instance().setCurrent(AppLanguage::english);
        CoreVersion::setSourceForTests(QString());
        repository = makeRepository({});
    }

    // Placed in the destructor so that the check on log lines runs after every test of this
    // fixture, including those that never mention logging. The members still exist at this point,
    // so the console capture can be read. The language goes back to the system's for whatever test
    // runs next in the process.
    ~SubscriptionExchange() override
    {
        AppLanguageScope::instance().setCurrent(AppLanguage::system);
        CoreVersion::setSourceForTests(QString());
        // The address carries the user's key in its path and query: no log line may show them.
        QStringList lines = ConsoleCapture::lines();
        for (const auto &entry : AppLogBuffer::instance().snapshot())
            lines.append(entry.message);
        for (const QString &line : lines) {
            EXPECT_FALSE(line.contains(QStringLiteral("SECRET-KEY"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("QUERY-SECRET"))) << line.toStdString();
        }
    }

    // Each repository made here shares the fixture's storage and client, so one built with other
    // limits sees the same stored record. The counter is shared as well: it adds up notifications
    // over the whole test.
    std::unique_ptr<SubscriptionRepository> makeRepository(SubscriptionRepository::Options options)
    {
        auto made = std::make_unique<SubscriptionRepository>(storage.local, api, options);
        QObject::connect(made.get(), &SubscriptionRepository::changes, [this] { ++changes; });
        return made;
    }

    // The service's address for a subscription named `name`, with the key in path and query.
    QString address(const QString &name) const
    {
        return server.url(u'/' + name + QStringLiteral("/SECRET-KEY?token=QUERY-SECRET"));
    }
    // Registers the path without the query, while address() appends one. Give both the same name
    // and a request to that address gets this reply.
    void answer(const QString &name, FakeSubscriptionServer::Answer reply)
    {
        server.answer(u'/' + name + QStringLiteral("/SECRET-KEY"), std::move(reply));
    }

    // Stores a catalogue that came from `name`, with the given servers, without telling anybody.
    StoredSubscription storeSubscription(
        const QString &name, const QStringList &servers, const QDateTime &expiresAt, ServerNodes nodes = {})
    {
        StoredSubscription record(
            servers, expiresAt, SubscriptionSource::subscription, address(name), 100, 10, std::move(nodes));
        test::await(storage.local->setSubscriptionJson(QString::fromStdString(record.toJson().dump())));
        return record;
    }

    // Reads through the repository, so text that cannot be understood comes back as no record.
    // Tests that care about the raw text ask the local source instead.
    std::optional<StoredSubscription> stored() { return test::await(repository->getCurrent()); }

    // Declared first, so it exists before the server, the storage and the repository and is
    // destroyed after them.
    ConsoleCapture console;
    FakeSubscriptionServer server;
    Storage storage;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(std::make_shared<HttpClient>());
    std::unique_ptr<SubscriptionRepository> repository;
    int changes = 0;
};

const QString serverA = vless(QStringLiteral("a.example"), 443, QStringLiteral("A"));
const QString serverB = trojan(QStringLiteral("b.example"), 443, QStringLiteral("B"));
const QString serverC = vless(QStringLiteral("c.example"), 8443, QStringLiteral("C"));

} // namespace

TEST_F(SubscriptionExchange, FetchStoresTheAnswerAndSkipsWhatIsNoCatalogueLink)
{
    // The body is written by hand because it needs entries that are no links. Labels go by
    // position in the raw list: "Node-1" belongs to the first server, "x" to the socks entry and
    // the blank one to 42. The second valid server is fifth and gets none; counting only valid
    // links would have given it "x".
    answer(QStringLiteral("sub"),
        { 200,
            R"({"expires_at":"2099-01-01T03:00:00+03:00","servers":[")" + serverA.toUtf8()
                + R"(","socks://dXNlcjpwYXNz@h:1080",42,null,")" + serverB.toUtf8() + R"("],)"
                + R"("server_nodes":[" Node-1 ","x","  "],"traffic_limit_bytes":" 1024 ","traffic_used_bytes":-5})" });

    const SubscriptionFetchResult result = test::await(repository->fetchFromUrl(address(QStringLiteral("sub"))));
    ASSERT_EQ(result.status(), SubscriptionFetchStatus::success);
    EXPECT_FALSE(result.message());
    // 03:00 at +03:00 is midnight UTC. The limit arrives as text with spaces and is read as 1024,
    // while the negative usage is treated as unknown and not as zero.
    const StoredSubscription expected({ serverA, serverB }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::subscription, address(QStringLiteral("sub")), 1024, std::nullopt,
        { { ServerMapper::canonical(serverA), QStringLiteral("Node-1") } });
    EXPECT_EQ(result.subscription(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(repository->lastKnownExpired(), false);

    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.received()[0].header("X-Corvane-Core"), "26.10.29");
    // The query has to reach the service unchanged even though it must not appear in a log line.
    EXPECT_EQ(server.received()[0].url.query(), QStringLiteral("token=QUERY-SECRET"));
    // Each skipped entry is logged like every other warning: buffer and console.
    EXPECT_EQ(countLogged(QStringLiteral("Subscription: skipping unsupported server entry")), 3);
    EXPECT_EQ(ConsoleCapture::lines().join(u'\n').count(QStringLiteral("skipping unsupported")), 3);
}

TEST_F(SubscriptionExchange, FetchOfAnExpiredSubscriptionStoresItAndRemembersTheExpiry)
{
    answer(QStringLiteral("old"), { 200, subscriptionBody(past, { serverA }) });
    const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("old"))));
    // An expired subscription is still a successful fetch. The caller has to look at the expiry
    // separately, since the status does not tell.
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::success);
    EXPECT_EQ(repository->lastKnownExpired(), true);
    ASSERT_TRUE(stored());
    EXPECT_TRUE(stored()->isExpired());
}

TEST_F(SubscriptionExchange, WithoutCoreVersionTheHeaderIsLeftOut)
{
    // A text in which no version can be found. The fetch still goes out, so a missing version
    // costs only the header.
    CoreVersion::setSourceForTests(QStringLiteral("no version here"));
    answer(QStringLiteral("sub"), { 200, subscriptionBody(future, { serverA }) });
    test::await(repository->fetchFromUrl(address(QStringLiteral("sub"))));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.received()[0].header("X-Corvane-Core").isEmpty());
}

TEST_F(SubscriptionExchange, BodiesThatCannotBeReadChangeNothing)
{
    // This record came from another address than the one fetched below, so a failed attempt to add
    // a new subscription must leave the present one untouched.
    const StoredSubscription before
        = storeSubscription(QStringLiteral("keep"), { serverC }, QDateTime::currentDateTimeUtc().addDays(3));
    // The first body contains the key, so the fixture's closing check also proves that unreadable
    // content is not copied to the log. The rows with a bad expiry carry a valid server, and the
    // rows with bad servers a valid expiry, so each fails for one reason only.
    const struct
    {
        const char *name;
        QByteArray body;
    } bodies[] = {
        { "not JSON", "<html>SECRET-KEY</html>" },
        { "empty", "" },
        { "an array", "[]" },
        { "no expiry", R"({"servers":[")" + serverA.toUtf8() + R"("]})" },
        { "expiry not a string", R"({"expires_at":1,"servers":[")" + serverA.toUtf8() + R"("]})" },
        { "expiry not a date", subscriptionBody(QStringLiteral("tomorrow"), { serverA }) },
        { "servers not a list", R"({"expires_at":"2099-01-01T00:00:00Z","servers":"x"})" },
        { "no servers", R"({"expires_at":"2099-01-01T00:00:00Z"})" },
        { "empty servers", subscriptionBody(future, {}) },
    };
    for (const auto &b : bodies) {
        SCOPED_TRACE(b.name);
        answer(QStringLiteral("bad"), { 200, b.body });
        const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("bad"))));
        EXPECT_EQ(result.status(), SubscriptionFetchStatus::invalidResponse);
        EXPECT_EQ(result.message(), QStringLiteral("The service returned invalid data."));
        EXPECT_EQ(stored(), before);
    }
    // Counted over all rows together: not one of them may have notified.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(repository->lastKnownExpired());
}

TEST_F(SubscriptionExchange, StatusesOtherThan200)
{
    // Only 503 has a status of its own here. Even 202 counts as an error although it is in the
    // success range, because nothing but 200 brings a catalogue. The Russian row shows that the
    // message is built in the language current at the time of the fetch.
    const struct
    {
        int status;
        AppLanguage language;
        SubscriptionFetchStatus result;
        QString message;
    } cases[] = {
        { 503, AppLanguage::english, SubscriptionFetchStatus::serviceUnavailable,
            QStringLiteral("The service is temporarily unavailable.") },
        { 500, AppLanguage::english, SubscriptionFetchStatus::networkError,
            QStringLiteral("The service returned HTTP 500.") },
        { 500, AppLanguage::russian, SubscriptionFetchStatus::networkError, QStringLiteral("Сервис вернул HTTP 500.") },
        { 202, AppLanguage::english, SubscriptionFetchStatus::networkError,
            QStringLiteral("The service returned HTTP 202.") },
        { 403, AppLanguage::english, SubscriptionFetchStatus::networkError,
            QStringLiteral("The service returned HTTP 403.") },
    };
    const StoredSubscription before
        = storeSubscription(QStringLiteral("keep"), { serverC }, QDateTime::currentDateTimeUtc().addDays(3));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // Set again in every round, since the row before may have left another language behind.
        AppLanguageScope::instance().setCurrent(c.language);
        // The service's own message "no" is in none of the expected texts: what the user sees
        // depends on the status code alone.
        answer(QStringLiteral("sub"), { c.status, "{\"message\":\"no\"}" });
        const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("sub"))));
        EXPECT_EQ(result.status(), c.result);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(stored(), before);
    }
}

TEST_F(SubscriptionExchange, NotFoundOnFetchForgetsTheCatalogueAndTheChoice)
{
    storeSubscription(QStringLiteral("gone"), { serverA }, QDateTime::currentDateTimeUtc().addDays(3));
    test::await(storage.local->setSelectedServerHost(QStringLiteral("vless|a.example|443")));
    answer(QStringLiteral("gone"), { 404, "{}" });

    // An explicit fetch that finds nothing clears the stored catalogue, and the chosen server with
    // it, because the choice would name a server that is no longer listed. Both removals lead to a
    // single notification.
    const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("gone"))));
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::notFound);
    EXPECT_EQ(result.message(), QStringLiteral("Key not found. Get a new key."));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(test::await(storage.local->getSelectedServerHost()));
    EXPECT_EQ(changes, 1);
}

TEST_F(SubscriptionExchange, NotFoundOnRefreshKeepsEverythingButStillNotifies)
{
    // Expired a minute ago, so that the value expected at the end differs from that of a valid
    // record. Unlike the fetch above, a refresh must not take the user's servers away on a 404.
    const StoredSubscription before
        = storeSubscription(QStringLiteral("gone"), { serverA }, QDateTime::currentDateTimeUtc().addSecs(-60));
    test::await(storage.local->setSelectedServerHost(QStringLiteral("vless|a.example|443")));
    answer(QStringLiteral("gone"), { 404, "{}" });

    const auto result = test::await(repository->refreshFromSavedUrl());
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::notFound);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(test::await(storage.local->getSelectedServerHost()), QStringLiteral("vless|a.example|443"));
    // Notified although the record is unchanged, so a listener must not take a notification as
    // proof that something new was stored.
    EXPECT_EQ(changes, 1);
    // Not fetched this time: what counts is the stored record, which has expired.
    EXPECT_EQ(repository->lastKnownExpired(), true);
}

TEST_F(SubscriptionExchange, RefreshWithoutServersUpdatesExpiryAndTrafficButKeepsTheList)
{
    const ServerNodes nodes { { ServerMapper::canonical(serverA), QStringLiteral("n1") } };
    // The record starts out expired, with traffic 100 and 10, so the new expiry and the figures
    // 2048 and 7 can only come from the answer.
    storeSubscription(QStringLiteral("sub"), { serverA, serverB }, QDateTime::currentDateTimeUtc().addSecs(-60), nodes);
    answer(QStringLiteral("sub"),
        { 200, subscriptionBody(future, {}, R"("traffic_limit_bytes":2048,"traffic_used_bytes":7)") });

    const auto result = test::await(repository->refreshFromSavedUrl());
    // The status reports a failure although part of the answer was stored. The same empty list in
    // a fetch changes nothing, because there the servers kept would belong to another
    // subscription.
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::invalidResponse);
    EXPECT_EQ(result.message(), QStringLiteral("The service returned invalid data."));
    const StoredSubscription expected({ serverA, serverB }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::subscription, address(QStringLiteral("sub")), 2048, 7, nodes);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(repository->lastKnownExpired(), false);
    EXPECT_EQ(changes, 1);
}

TEST_F(SubscriptionExchange, RefreshReplacesTheListAndGivesTheQuota)
{
    storeSubscription(QStringLiteral("sub"), { serverA }, QDateTime::currentDateTimeUtc().addDays(1));
    answer(QStringLiteral("sub"),
        { 200, subscriptionBody(future, { serverB, serverC }, R"("traffic_limit_bytes":0,"traffic_used_bytes":"5")") });

    // Asking for traffic is a complete refresh: it returns the quota and also replaces the server
    // list. A limit of 0 means unlimited, not used up, and the usage "5" is accepted as text.
    const TrafficQuota quota = test::await(repository->refreshTraffic());
    EXPECT_EQ(quota, TrafficQuota(TrafficQuotaKind::unlimited, 5, 0));
    EXPECT_EQ(stored()->servers(), (QStringList { serverB, serverC }));
}

TEST_F(SubscriptionExchange, ASlowServiceRunsIntoTheOverallLimit)
{
    // Pins the default, since the rest of the test replaces it with a shorter limit to stay quick.
    EXPECT_EQ(SubscriptionRepository::Options {}.requestLimit, 15s);
    repository = makeRepository({ .requestLimit = 300ms });
    answer(QStringLiteral("slow"), { 200, subscriptionBody(future, { serverA }), 10000 });

    const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("slow"))));
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::networkError);
    EXPECT_EQ(result.message(), QStringLiteral("Failed to get a key. Check your internet connection."));
    // The limit is logged in seconds, so 300ms reads as 0.3s. The user's message speaks of the
    // connection and does not mention the timeout.
    EXPECT_EQ(countLogged(QStringLiteral("Subscription request timed out after 0.3s: http://127.0.0.1")), 1);
    EXPECT_FALSE(stored());
}

TEST_F(SubscriptionExchange, TheClientsOwnTimeoutIsAWarning)
{
    // Only the receive timeout is shortened. At 200ms it ends the request long before the overall
    // limit of 15 seconds, so this covers the client's own error and not the repository's timer.
    repository = makeRepository({ .receiveTimeout = 200ms });
    answer(QStringLiteral("slow"), { 200, subscriptionBody(future, { serverA }), 10000 });

    const auto result = test::await(repository->fetchFromUrl(address(QStringLiteral("slow"))));
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::networkError);
    EXPECT_EQ(countLogged(QStringLiteral("Subscription request timed out")), 1);
    // A timeout must not be logged a second time as a general failure; the refused connection in
    // the next test is what uses that line.
    EXPECT_EQ(countLogged(QStringLiteral("Subscription request failed")), 0);
}

TEST_F(SubscriptionExchange, ARefusedConnectionIsANetworkError)
{
    // The address includes the key and the query on purpose: the failure is logged, and the
    // fixture's closing check then covers that line too.
    const QString url = QStringLiteral("http://127.0.0.1:%1/sub/SECRET-KEY?token=QUERY-SECRET").arg(closedPort());
    const auto result = test::await(repository->fetchFromUrl(url));
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::networkError);
    EXPECT_EQ(result.message(), QStringLiteral("Failed to get a key. Check your internet connection."));
    EXPECT_EQ(countLogged(QStringLiteral("Subscription request failed")), 1);
}

TEST_F(SubscriptionExchange, AnAddressWithoutHostIsAnInvalidLink)
{
    // The first has a scheme but no host. The second lacks the scheme, so it parses as a mere path
    // and has no host either. All are turned down before any request is made.
    for (const char *url : { "https://", "sub.example/key", "" }) {
        const auto result = test::await(repository->fetchFromUrl(QString::fromLatin1(url)));
        EXPECT_EQ(result.status(), SubscriptionFetchStatus::invalidResponse) << url;
        EXPECT_EQ(result.message(), QStringLiteral("Invalid link.")) << url;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SubscriptionExchange, RefreshWithoutSavedAddressAsksForOne)
{
    // A manual catalogue has servers but no address to ask, so the refresh ends with a hint to the
    // user before anything is sent.
    test::await(repository->saveManualServer(serverA));
    const auto result = test::await(repository->refreshFromSavedUrl());
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::networkError);
    EXPECT_EQ(result.message(), QStringLiteral("No subscription link saved — add one to refresh the list."));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SubscriptionExchange, RefreshesStartedTogetherShareOneRequest)
{
    storeSubscription(QStringLiteral("sub"), { serverA }, QDateTime::currentDateTimeUtc().addDays(1));
    answer(QStringLiteral("sub"), { 200, subscriptionBody(future, { serverB }), 300 });

    // A QCoro task starts running when it is created, not when it is awaited. Both refreshes are
    // therefore under way before the first await, and the delayed answer keeps the request open
    // while the second one joins it.
    QCoro::Task<SubscriptionFetchResult> first = repository->refreshFromSavedUrl();
    QCoro::Task<SubscriptionFetchResult> second = repository->refreshFromSavedUrl();
    const SubscriptionFetchResult firstResult = test::await(std::move(first));
    const SubscriptionFetchResult secondResult = test::await(std::move(second));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(firstResult.status(), SubscriptionFetchStatus::success);
    EXPECT_EQ(firstResult, secondResult);

    // Once it is over, the next refresh asks again.
    test::await(repository->refreshFromSavedUrl());
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(SubscriptionExchange, ARefreshThatLosesToASwitchOfSubscriptionStoresNothing)
{
    storeSubscription(QStringLiteral("first"), { serverA }, QDateTime::currentDateTimeUtc().addDays(1));
    // The late answer differs from the other in every way that matters: another server, and
    // expired. Anything it wrote would show in the checks below. Its delay makes it arrive after
    // the switch.
    answer(QStringLiteral("first"), { 200, subscriptionBody(past, { serverC }), 500 });
    answer(QStringLiteral("second"), { 200, subscriptionBody(future, { serverB }) });

    QCoro::Task<SubscriptionFetchResult> refresh = repository->refreshFromSavedUrl();
    ASSERT_EQ(test::await(repository->fetchFromUrl(address(QStringLiteral("second")))).status(),
        SubscriptionFetchStatus::success);
    const SubscriptionFetchResult late = test::await(std::move(refresh));
    // The caller still gets the outcome of its own request. What is dropped is the effect on the
    // stored record and on the remembered expiry.
    EXPECT_EQ(late.status(), SubscriptionFetchStatus::success);

    EXPECT_EQ(stored()->sourceUrl(), address(QStringLiteral("second")));
    EXPECT_EQ(stored()->servers(), QStringList { serverB });
    // The late answer said "expired"; it is about a subscription the user has left.
    EXPECT_EQ(repository->lastKnownExpired(), false);
}

TEST_F(SubscriptionExchange, AnUnreadableStoredRecordReadsAsNoneAndIsKept)
{
    // In the last record the JSON breaks off right after the key, so the fixture's check also
    // shows that the parse failure is logged without quoting the text.
    const struct
    {
        const char *name;
        QString text;
    } records[] = {
        { "no source", QStringLiteral(R"({"servers":[],"expires_at":"2099-01-01T00:00:00Z"})") },
        { "not an object", QStringLiteral("[1]") },
        { "broken JSON around the key", QStringLiteral(R"({"source_url":"https://s.example/SECRET-KEY)") },
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.name);
        // The count below is per record, so the lines of the round before have to go first.
        AppLogBuffer::instance().resetForTests();
        test::await(storage.local->setSubscriptionJson(r.text));
        EXPECT_FALSE(stored());
        EXPECT_EQ(countLogged(QStringLiteral("Stored subscription is unreadable; keeping it as is")), 1);
        // Compared as raw text: reading neither deletes nor rewrites the record, even though the
        // repository reports that there is none.
        EXPECT_EQ(test::await(storage.local->getSubscriptionJson()), r.text);
    }
}

TEST_F(SubscriptionExchange, AppendStartsAManualCatalogueAndRefusesDuplicates)
{
    // Taken before the call, so the expiry can be checked without knowing the exact moment: it
    // must lie 86400 seconds, one day, after some time between this one and the check.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(test::await(repository->appendServer(serverA)), AppendServerStatus::added);
    const auto manual = stored();
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->servers(), QStringList { serverA });
    EXPECT_EQ(manual->source(), SubscriptionSource::manual);
    EXPECT_FALSE(manual->sourceUrl());
    EXPECT_FALSE(manual->trafficLimitBytes());
    EXPECT_GE(manual->expiresAt(), before.addSecs(86400));
    EXPECT_LE(manual->expiresAt(), QDateTime::currentDateTimeUtc().addSecs(86400));

    // The same server with another remark and host letter case.
    EXPECT_EQ(test::await(repository->appendServer(vless(QStringLiteral("A.Example"), 443, QStringLiteral("Other")))),
        AppendServerStatus::duplicate);
    // A link that maps to no server is compared by its exact text.
    EXPECT_EQ(test::await(repository->appendServer(QStringLiteral("vless://broken"))), AppendServerStatus::added);
    EXPECT_EQ(test::await(repository->appendServer(QStringLiteral("vless://broken"))), AppendServerStatus::duplicate);
    EXPECT_EQ(stored()->servers(), (QStringList { serverA, QStringLiteral("vless://broken") }));
    // Four calls, two additions: a refused duplicate stores nothing and so notifies nobody.
    EXPECT_EQ(changes, 2);
}

TEST_F(SubscriptionExchange, AppendMovesAPastManualExpiryOnlyForward)
{
    const QDateTime weekAhead = QDateTime::currentDateTimeUtc().addDays(7);
    // The source is manual in all three cases. They differ only in the date and in whether an
    // address is saved.
    const auto save = [&](const QDateTime &expiresAt, std::optional<QString> url) {
        test::await(repository->save(
            StoredSubscription({ serverA }, expiresAt, SubscriptionSource::manual, url, std::nullopt, std::nullopt)));
    };

    save(weekAhead, std::nullopt);
    // Read back instead of using weekAhead, so the comparison is between two values that have both
    // been through the store.
    const QDateTime kept = stored()->expiresAt();
    test::await(repository->appendServer(serverB));
    EXPECT_EQ(stored()->expiresAt(), kept);

    save(QDateTime::currentDateTimeUtc().addDays(-7), std::nullopt);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    test::await(repository->appendServer(serverB));
    EXPECT_GE(stored()->expiresAt(), before.addSecs(86400));

    // A subscription keeps the expiry its service gave.
    const QDateTime expired = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // This record also says manual; what marks it as a subscription is the saved address. Its old
    // date therefore stays, while the case before, equally past but without an address, was moved
    // a day ahead.
    save(expired, address(QStringLiteral("sub")));
    test::await(repository->appendServer(serverB));
    EXPECT_EQ(stored()->expiresAt(), expired);
    EXPECT_EQ(stored()->servers(), (QStringList { serverA, serverB }));
}

TEST_F(SubscriptionExchange, ReplaceInsertAndRemoveByServerId)
{
    const ServerNodes nodes { { ServerMapper::canonical(serverA), QStringLiteral("n1") } };
    storeSubscription(QStringLiteral("sub"), { serverA, serverB }, QDateTime::currentDateTimeUtc().addDays(1), nodes);
    // The label is part of the id, so the server has to be named with "n1" at the end.
    const QString idA = QStringLiteral("vless|a.example|443|n1");

    // Replacing keeps the node label for the new link, and the old one's too.
    EXPECT_TRUE(test::await(repository->replaceServer(idA, serverC)));
    EXPECT_EQ(stored()->servers(), (QStringList { serverC, serverB }));
    EXPECT_EQ(stored()->serverNodes(),
        (ServerNodes { { ServerMapper::canonical(serverA), QStringLiteral("n1") },
            { ServerMapper::canonical(serverC), QStringLiteral("n1") } }));
    // The first server has just been replaced, so its id finds nothing, and a blank id matches no
    // server. Both report false instead of adding the link.
    EXPECT_FALSE(test::await(repository->replaceServer(QStringLiteral("vless|a.example|443"), serverA)));
    EXPECT_FALSE(test::await(repository->replaceServer(QStringLiteral("  "), serverA)));

    // The result is the position the server had, which is what a later insert needs to put it
    // back. The second call returns -1 because the server has already gone.
    EXPECT_EQ(test::await(repository->removeServer(QStringLiteral("trojan|b.example|443"))), 1);
    EXPECT_EQ(test::await(repository->removeServer(QStringLiteral("trojan|b.example|443"))), -1);
    EXPECT_EQ(stored()->servers(), QStringList { serverC });

    test::await(repository->insertServerAt(0, serverA));
    // Traced from the one link left: position 0 gives A, C; position 99 is past the end, so B goes
    // last; the negative position also means the end. The final call changes nothing, since B is
    // already in the list and is not moved either.
    test::await(repository->insertServerAt(99, serverB));
    test::await(repository->insertServerAt(-1, QStringLiteral("vless://broken")));
    test::await(repository->insertServerAt(0, serverB)); // already there
    EXPECT_EQ(stored()->servers(), (QStringList { serverA, serverC, serverB, QStringLiteral("vless://broken") }));
    // Edits by hand leave the address in place, so the catalogue can still be refreshed from its
    // service.
    EXPECT_EQ(stored()->sourceUrl(), address(QStringLiteral("sub")));
}

TEST_F(SubscriptionExchange, EditsWithoutCatalogueDoNothing)
{
    // Without a record these edits report false or -1, or simply return. None of them creates a
    // catalogue, unlike appending, which starts a manual one.
    EXPECT_FALSE(test::await(repository->replaceServer(QStringLiteral("vless|a.example|443"), serverA)));
    EXPECT_EQ(test::await(repository->removeServer(QStringLiteral("vless|a.example|443"))), -1);
    test::await(repository->insertServerAt(0, serverA));
    EXPECT_FALSE(stored());
    EXPECT_EQ(changes, 0);
}
