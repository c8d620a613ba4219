// The application's HTTP client against a local server: every status is a response, headers and
// proxy per request, time-outs and transport failures as typed errors.

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"
#include "support/eventloop.h"

#include "app/platform/http/httpclient.h"

#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace std::chrono_literals;

namespace {

// Runs the request and gives the error it raised; fails the test when it gave a response.
HttpError failureOf(QCoro::Task<HttpResponse> request)
{
    try {
        // A failed request comes out of test::await as a thrown HttpError, so this line either
        // goes on to the recorded failure or jumps to the catch.
        const HttpResponse response = test::await(std::move(request));
        // ADD_FAILURE marks the test as failed and goes on; FAIL and the ASSERT macros return
        // without a value and would not compile in a function that gives an HttpError.
        ADD_FAILURE() << "got a response with status " << response.statusCode;
    } catch (const HttpError &error) {
        return error;
    }
    // Reached after an unexpected response. The redirect test expects this very type, so there it
    // is the failure recorded above that fails the test, not the type check.
    return HttpError(HttpErrorType::unknown, QString());
}

} // namespace

TEST(HttpClient, DeliversEveryStatusWithItsBody)
{
    FakeSubscriptionServer server;
    HttpClient client;
    for (const int status : { 200, 201, 204, 404, 418, 500, 503 }) {
        // HTTP allows no body with a 204, so that status is checked against an empty array; a 404
        // must bring "body 404".
        const QByteArray body = status == 204 ? QByteArray() : "body " + QByteArray::number(status);
        // The path is the same on each pass, so this replaces the answer set by the pass before.
        server.answer(QStringLiteral("/s"), { status, body });
        const HttpResponse response = test::await(client.get(QUrl(server.url(QStringLiteral("/s")))));
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.body, body);
    }
}

TEST(HttpClient, StatusFilterTurnsRefusedStatusesIntoErrors)
{
    FakeSubscriptionServer server;
    server.answer(QStringLiteral("/missing"), { 404, "nope" });
    // The filter sees the bare status: 404 < 400 is false, so the client raises an error where the
    // unfiltered client of the test above delivers the 404.
    HttpClient client({ .validateStatus = [](int status) { return status < 400; } });

    const HttpError error = failureOf(client.get(QUrl(server.url(QStringLiteral("/missing")))));
    EXPECT_EQ(error.type(), HttpErrorType::badResponse);
    EXPECT_EQ(error.kind(), ErrorKind::httpProtocol);
    EXPECT_FALSE(error.isTransport());
    // An ASSERT, since the next two lines dereference the response. The refused answer travels
    // inside the error, so status and body stay readable.
    ASSERT_TRUE(error.response());
    EXPECT_EQ(error.response()->statusCode, 404);
    EXPECT_EQ(error.response()->body, "nope");

    // A request may deliver every status after all.
    const HttpResponse response = test::await(
        client.get(QUrl(server.url(QStringLiteral("/missing"))), { .validateStatus = [](int) { return true; } }));
    EXPECT_EQ(response.statusCode, 404);
}

TEST(HttpClient, RequestHeadersJoinAndOverrideTheClientHeaders)
{
    FakeSubscriptionServer server;
    server.answer(QStringLiteral("/h"), { 200, "{}" });
    // X-Both stands on both levels to show which one wins; X-Client stands on the client alone to
    // show that request headers are added to the client's and do not replace the whole set.
    HttpClient client({ .headers = { { "X-Client", "client" }, { "X-Both", "client" } } });

    test::await(client.get(QUrl(server.url(QStringLiteral("/h"))), { .headers = { { "X-Both", "request" } } }));
    test::await(client.get(QUrl(server.url(QStringLiteral("/h")))));
    // Guards the indexes into received() below.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.received()[0].header("X-Client"), "client");
    EXPECT_EQ(server.received()[0].header("X-Both"), "request");
    // The second request brings no headers of its own, so "client" here shows that the override
    // ended with the first request.
    EXPECT_EQ(server.received()[1].header("X-Both"), "client");
}

TEST(HttpClient, ProxyIsChosenPerRequest)
{
    // The fake server plays the proxy: for plain http a client sends the proxy an ordinary request
    // that carries the full address, which the server can answer itself.
    FakeSubscriptionServer proxy;
    proxy.answer(QStringLiteral("/through-proxy"), { 200, "proxied" });
    HttpClient client;

    // The host does not exist: only the proxy can answer.
    const HttpResponse response = test::await(client.get(QUrl(QStringLiteral("http://catalog.invalid/through-proxy")),
        { .proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()) }));
    EXPECT_EQ(response.body, "proxied");
    ASSERT_EQ(proxy.requestCount(), 1);
    EXPECT_EQ(proxy.received()[0].url.host(), QStringLiteral("catalog.invalid"));

    // The next request without a proxy goes straight to its host.
    FakeSubscriptionServer direct;
    direct.answer(QStringLiteral("/direct"), { 200, "direct" });
    EXPECT_EQ(test::await(client.get(QUrl(direct.url(QStringLiteral("/direct"))))).body, "direct");
    EXPECT_EQ(direct.requestCount(), 1);
    // The count has not moved, so the proxy of the first request was not kept for the second.
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST(HttpClient, RefusedConnectionIsATransportErrorWithoutTheAddress)
{
    HttpClient client;
    // The marker stands in the path and in the query, so the one search for "SECRET" below covers
    // both.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/sub/SECRET-KEY?token=QUERY-SECRET").arg(closedPort()));
    const HttpError error = failureOf(client.get(url));
    EXPECT_EQ(error.type(), HttpErrorType::connectionError);
    EXPECT_EQ(error.kind(), ErrorKind::socket);
    EXPECT_TRUE(error.isTransport());
    EXPECT_FALSE(error.isTimeout());
    EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("SECRET"))) << error.what();
}

TEST(HttpClient, RedactsEveryFormOfTheAddress)
{
    // The space is written as %20 because toString() decodes it and the fully encoded path does
    // not: the message holds "SECRET KEY" and "SECRET%20KEY", and both must go.
    const QUrl url(QStringLiteral("https://user:pw@sub.example/k/SECRET%20KEY?token=QUERY"));
    const QString text
        = HttpClient::redact(QStringLiteral("Error transferring %1 - server replied: x; path %2; query %3")
                                 .arg(url.toString(), url.path(QUrl::FullyEncoded), url.query()),
            url);
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("QUERY"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("pw"))) << text.toStdString();
    // Finding scheme and host side by side also proves that the user info between them is gone,
    // while the message still tells which server failed.
    EXPECT_TRUE(text.contains(QStringLiteral("https://sub.example"))) << text.toStdString();
}

TEST(HttpClient, ReceiveTimeoutEndsAStalledAnswer)
{
    FakeSubscriptionServer server;
    server.answer(QStringLiteral("/slow"), { 200, "late", 5000 });
    // Under the client's 10 s the delayed answer would arrive; the 200 ms of the request must take
    // its place for the time-out to fire.
    HttpClient client({ .receiveTimeout = 10s });

    const HttpError error
        = failureOf(client.get(QUrl(server.url(QStringLiteral("/slow"))), { .receiveTimeout = 200ms }));
    EXPECT_EQ(error.type(), HttpErrorType::receiveTimeout);
    EXPECT_EQ(error.kind(), ErrorKind::transport);
    EXPECT_TRUE(error.isTimeout());
    EXPECT_TRUE(error.isTransport());
}

TEST(HttpClient, SendAndConnectTimeoutsEndARequestThatCannotBeWritten)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // A server that accepts connections and never says a word: the TLS handshake never ends, so
    // the request is never written.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() gives back for the address
    // below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Sockets from nextPendingConnection() are children of the server and are deleted with it, so
    // this list does not own them.
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort()));
    HttpClient client;

    // This request sets no connect limit, so the handshake that never ends runs into the send
    // limit.
    EXPECT_EQ(failureOf(client.get(url, { .sendTimeout = 200ms })).type(), HttpErrorType::sendTimeout);
    // The connect limit is now far below the send limit, so it must fire first and report its own
    // type.
    EXPECT_EQ(failureOf(client.get(url, { .connectTimeout = 200ms, .sendTimeout = 10s })).type(),
        HttpErrorType::connectionTimeout);
}

TEST(HttpClient, FollowsRedirectsOnlyUpToALimit)
{
    FakeSubscriptionServer server;
    const auto redirectTo = [&](const QString &path) {
        return FakeSubscriptionServer::Answer { 302, {}, 0, { { "Location", server.url(path).toUtf8() } } };
    };
    server.answer(QStringLiteral("/moved"), redirectTo(QStringLiteral("/here")));
    server.answer(QStringLiteral("/here"), { 200, "arrived" });
    // A chain longer than the client follows.
    for (int hop = 0; hop < 10; ++hop)
        server.answer(QStringLiteral("/hop%1").arg(hop), redirectTo(QStringLiteral("/hop%1").arg(hop + 1)));
    HttpClient client;

    const HttpResponse response = test::await(client.get(QUrl(server.url(QStringLiteral("/moved")))));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "arrived");

    const HttpError error = failureOf(client.get(QUrl(server.url(QStringLiteral("/hop0")))));
    EXPECT_EQ(error.type(), HttpErrorType::unknown);
    // The server has also recorded /moved and /here; only membership matters below, so a set of
    // paths is enough.
    QSet<QString> reached;
    for (const auto &received : server.received())
        reached.insert(received.url.path());
    // The request itself and five redirects, then the client stops.
    const int limit = client.options().maxRedirects;
    // With a limit of 5, /hop0 is the request and /hop1 to /hop5 are the redirects, so /hop6 is
    // not fetched. The chain above must stay longer than the client's limit for this to hold.
    EXPECT_TRUE(reached.contains(QStringLiteral("/hop%1").arg(limit)));
    EXPECT_FALSE(reached.contains(QStringLiteral("/hop%1").arg(limit + 1)));
}

TEST(HttpClient, TotalTimeAndBodyLimitsAbortTheRequest)
{
    FakeSubscriptionServer server;
    // An answer that trickles in for ever: the receive time-out never fires, the total one does.
    server.answer(QStringLiteral("/endless"), { 200, "[", 0, {}, 16, 20 });
    // Four times the 16 KiB limit of the loop below, and exactly the limit of the last request,
    // which succeeds: a body of just the allowed size passes.
    server.answer(QStringLiteral("/big"), { 200, QByteArray(64 * 1024, ' ') });
    server.answer(QStringLiteral("/flood"), { 200, "[", 0, {}, 8 * 1024, 1 });
    HttpClient client({ .receiveTimeout = 500ms });

    // The total limit is the longer one, 800 ms against 500 ms, so a receive limit that incoming
    // data did not restart would fire first and give the wrong type.
    const HttpError slow
        = failureOf(client.get(QUrl(server.url(QStringLiteral("/endless"))), { .totalTimeout = 800ms }));
    EXPECT_EQ(slow.type(), HttpErrorType::totalTimeout);
    EXPECT_TRUE(slow.isTimeout());
    // The error alone does not show that the transfer ended; the server has to see its stream
    // close, which needs the event loop to run on for a while.
    EXPECT_TRUE(test::spinUntil([&] { return server.openStreams() == 0; }, 3000)) << "still downloading";

    // One body has a fixed size and the other has no end, so the limit must hold while data is
    // still arriving.
    for (const char *path : { "/big", "/flood" }) {
        const HttpError large
            = failureOf(client.get(QUrl(server.url(QString::fromLatin1(path))), { .maxBodyBytes = 16 * 1024 }));
        EXPECT_EQ(large.type(), HttpErrorType::bodyTooLarge) << path;
        // The server and the connection worked, so exceeding the limit does not count as a
        // transport error.
        EXPECT_FALSE(large.isTransport()) << path;
    }
    EXPECT_TRUE(test::spinUntil([&] { return server.openStreams() == 0; }, 3000)) << "still downloading";

    // Within both limits the answer comes through.
    EXPECT_EQ(test::await(client.get(QUrl(server.url(QStringLiteral("/big"))),
                              { .totalTimeout = 5s, .maxBodyBytes = 64 * 1024 }))
                  .body.size(),
        64 * 1024);
}
