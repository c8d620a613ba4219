/*
 * Checks how a server is picked from a list of preferred hosts and how that list is fetched over
 * HTTP. The picking tests build servers from links and call the picker directly, with no network
 * involved. The fetch tests run a repository against a local fake service, so an answer has to be
 * registered before the fetch that reads it. The endpoint tests cover which base URLs are accepted
 * and when an environment variable takes the place of the built-in host.
 */
#include "connectiontestsupport.h"
#include "fakehttpservice.h"

#include "app/data/pickserverbypriorityhosts.h"
#include "app/data/servermapper.h"
#include "app/data/serverpriorityrepository.h"
#include "app/platform/http/apiclient.h"

#include "support/eventloop.h"

#include <corvane/buildsettings.h>

using namespace corvane;
using namespace connectiontest;

namespace {

// Serves both as the path the fake service answers on and as the suffix expected in endpoint URLs.
const QString kPath = QStringLiteral("/v1/servers/priority");

// A server for `host`, with a node label when one is given.
Server server(const QString &host, const QString &node = {})
{
    // The second argument is written percent-encoded: de%3A%20 reads as "de: " once decoded.
    const QString link = vless(host, QStringLiteral("de%3A%20") + host);
    // The map is keyed by the canonical form of the link, not its raw text. Without a label it
    // stays empty and the server can be matched by its host.
    ServerNodes nodes;
    if (!node.isEmpty())
        nodes.insert(ServerMapper::canonical(link), node);
    // Dereferenced without a check, so `host` must be one that yields a valid link.
    return *ServerMapper::fromConfigUrl(link, nodes);
}

struct PickCase
{
    const char *name;
    QStringList hosts;
    QList<Server> servers;
    std::optional<QString> chosenId; // none: no server
};

class PickServerByPriorityHosts : public ::testing::Test
{
};

TEST_F(PickServerByPriorityHosts, PicksByHostOrderNodeLabelCaseAndBlanks)
{
    const Server de1 = server(QStringLiteral("de1.example.net"));
    const Server nl2 = server(QStringLiteral("nl2.example.net"));
    const Server labelled = server(QStringLiteral("10.0.0.7"), QStringLiteral("fi3"));
    const Server upper = server(QStringLiteral("PL4.Example.NET"));
    // Has the label of `labelled` but another host; the table lists it second to pin down what
    // happens with duplicates.
    const Server sameLabelLater = server(QStringLiteral("10.0.0.8"), QStringLiteral("fi3"));

    const PickCase cases[] = {
        { "host order decides, not catalogue order", { "nl2.example.net", "de1.example.net" }, { de1, nl2 }, nl2.id() },
        { "first host that names a server", { "xx.example.net", "de1.example.net" }, { nl2, de1 }, de1.id() },
        { "node label is matched", { "fi3" }, { de1, labelled }, labelled.id() },
        { "node label hides the host", { "10.0.0.7" }, { de1, labelled }, std::nullopt },
        { "letter case and blanks are ignored", { "  NL2.EXAMPLE.net\t" }, { de1, nl2 }, nl2.id() },
        { "server host in mixed case", { "pl4.example.net" }, { de1, upper }, upper.id() },
        { "earlier server keeps a shared label", { "fi3" }, { labelled, sameLabelLater }, labelled.id() },
        { "no host matches", { "xx.example.net" }, { de1, nl2 }, std::nullopt },
        { "no hosts", {}, { de1 }, std::nullopt },
        { "no servers", { "de1.example.net" }, {}, std::nullopt },
    };
    for (const PickCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Server> chosen = pickServerByPriorityHosts(c.hosts, c.servers);
        // Ends the test on a mismatch, so when `chosen` holds a server below, `chosenId` is known
        // to hold an id too.
        ASSERT_EQ(chosen.has_value(), c.chosenId.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->id(), *c.chosenId);
        }
    }
}

class ServerPriorityFetch : public ::testing::Test
{
protected:
    // Runs the event loop until the fetch has a result. The base must be one that endpointUnder
    // accepts, as the optional is dereferenced unchecked. The repository is a local, so the wait
    // has to finish before this returns.
    ServerPriorityResult fetch(const QString &base)
    {
        ServerPriorityRepository::Options options;
        options.endpoint = *ServerPriorityRepository::endpointUnder(base);
        ServerPriorityRepository repository(api, options);
        return test::await(repository.fetchPriorityHosts());
    }

    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(std::make_shared<HttpClient>());
    FakeHttpService service;
    LogCapture log;
};

TEST_F(ServerPriorityFetch, ReadsBodies)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        ServerPriorityStatus status;
        QStringList hosts;
    };
    // One bad entry spoils the whole list: ["de1",5] gives no hosts at all, not the single good
    // one. In the raw strings \t stays a JSON escape, so it is the JSON parser that turns it into
    // the tab to be trimmed.
    const Case cases[] = {
        { "two hosts in order", R"(["nl2","de1"])", ServerPriorityStatus::success, { "nl2", "de1" } },
        { "hosts are trimmed", R"([" de1 ","nl2\t"])", ServerPriorityStatus::success, { "de1", "nl2" } },
        { "empty list", "[]", ServerPriorityStatus::invalidResponse, {} },
        { "a number among hosts", R"(["de1",5])", ServerPriorityStatus::invalidResponse, {} },
        { "a blank host", R"(["de1","  "])", ServerPriorityStatus::invalidResponse, {} },
        { "a null host", R"(["de1",null])", ServerPriorityStatus::invalidResponse, {} },
        { "an object", R"({"hosts":["de1"]})", ServerPriorityStatus::invalidResponse, {} },
        { "not JSON", "de1,nl2", ServerPriorityStatus::invalidResponse, {} },
        { "empty body", "", ServerPriorityStatus::invalidResponse, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.answer(kPath, { 200, c.body });
        const ServerPriorityResult result = fetch(service.base());
        EXPECT_EQ(result.status(), c.status);
        EXPECT_EQ(result.hosts(), c.hosts);
    }
    // One request per row: a retry after an unusable body would push the count higher.
    EXPECT_EQ(service.count(kPath), int(std::size(cases)));
}

TEST_F(ServerPriorityFetch, OtherStatusIsNetworkErrorWithWarning)
{
    for (int status : { 404, 500, 503 }) {
        SCOPED_TRACE(status);
        // The body is a valid list on purpose, so the status alone makes this a network error and
        // leaves the hosts empty.
        service.answer(kPath, { status, R"(["de1"])" });
        const ServerPriorityResult result = fetch(service.base());
        EXPECT_EQ(result.status(), ServerPriorityStatus::networkError);
        EXPECT_TRUE(result.hosts().isEmpty());
        // The log is shared by all rounds, but the status in the text lets each round find exactly
        // one line of its own.
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("[ServerPriority] HTTP %1 from priority API").arg(status)), 1);
    }
}

TEST_F(ServerPriorityFetch, ServiceDownIsNetworkErrorLoggedAsError)
{
    // Loopback http passes the endpoint check, and the closed port then gives no HTTP answer. That
    // case is logged as critical, while an unexpected status is a warning.
    const ServerPriorityResult result = fetch(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    EXPECT_EQ(result.status(), ServerPriorityStatus::networkError);
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("[ServerPriority] request failed")), 1);
}

TEST_F(ServerPriorityFetch, SendsPlainGetToThePath)
{
    service.answer(kPath, { 200, R"(["de1"])" });
    ServerPriorityRepository::Options options;
    // The trailing slash must not double up with the one that starts the path.
    options.endpoint = *ServerPriorityRepository::endpointUnder(service.base() + QStringLiteral("/"));
    EXPECT_EQ(options.endpoint.toString(), service.base() + kPath);
    ServerPriorityRepository repository(api, options);
    EXPECT_TRUE(test::await(repository.fetchPriorityHosts()).isSuccess());
    EXPECT_EQ(service.count(kPath), 1);
}

TEST(ServerPriorityEndpoint, AcceptsOnlyHttpsOrLoopbackHttp)
{
    struct Case
    {
        const char *base;
        const char *endpoint; // empty: refused
    };
    const Case cases[] = {
        { "https://staging.example.net", "https://staging.example.net/v1/servers/priority" },
        { "https://staging.example.net:8443/api/", "https://staging.example.net:8443/api/v1/servers/priority" },
        { "http://127.0.0.1:4567", "http://127.0.0.1:4567/v1/servers/priority" },
        { "http://localhost:4567", "http://localhost:4567/v1/servers/priority" },
        { "http://[::1]:4567", "http://[::1]:4567/v1/servers/priority" },
        { "http://staging.example.net", "" },
        { "http://10.0.0.1:4567", "" },
        { "ftp://127.0.0.1", "" },
        { "127.0.0.1:4567", "" },
        { "https://staging.example.net/?key=1", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        const std::optional<QUrl> url = ServerPriorityRepository::endpointUnder(QString::fromLatin1(c.base));
        if (*c.endpoint == '\0') {
            EXPECT_FALSE(url.has_value());
        } else {
            // A wrongly refused URL shows up as an empty string in the failure text instead of
            // throwing.
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(c.endpoint));
        }
    }
}

TEST(ServerPriorityEndpoint, BuildSettingUnlessTheEnvironmentOverrides)
{
    const QString built = QStringLiteral("https://") + QString::fromUtf8(build::priorityHost) + kPath;
    // Cleared first, since a value inherited from the calling shell would override the built-in
    // host.
    qunsetenv("CORVANE_PRIORITY_BASE_URL");
    EXPECT_EQ(ServerPriorityRepository::defaultEndpoint().toString(), built);

    qputenv("CORVANE_PRIORITY_BASE_URL", "http://127.0.0.1:4567");
    EXPECT_EQ(ServerPriorityRepository::defaultEndpoint().toString(), QStringLiteral("http://127.0.0.1:4567") + kPath);

    LogCapture log;
    // Breaks the same rule as in the table above, so the built-in endpoint is used and the
    // variable is reported once.
    qputenv("CORVANE_PRIORITY_BASE_URL", "http://staging.example.net");
    EXPECT_EQ(ServerPriorityRepository::defaultEndpoint().toString(), built);
    EXPECT_EQ(log.countStartingWith(QStringLiteral("[ServerPriority] Ignoring CORVANE_PRIORITY_BASE_URL")), 1);
    // The environment belongs to the whole process, so a value left here would reach later tests.
    qunsetenv("CORVANE_PRIORITY_BASE_URL");
}

} // namespace
