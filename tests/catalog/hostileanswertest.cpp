// Answers and stored values that a misbehaving subscription service, someone on the path of an
// http:// address, or a damaged settings file can produce. Each must leave the program in a sound
// state: the stored catalogue unchanged and readable, the right message, no request still
// running.

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"
#include "support/eventloop.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/text/applanguagescope.h"
#include "app/data/coreversion.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"

#include <QFile>
#include <QSettings>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace std::chrono_literals;

namespace {

// For the cases where the expiry date is not what is tested.
const QString future = QStringLiteral("2099-01-01T00:00:00Z");
const QString linkA = vless(QStringLiteral("a.example"), 443, QStringLiteral("A"));
const QString linkB = trojan(QStringLiteral("b.example"), 443, QStringLiteral("B"));
const QString linkC = vless(QStringLiteral("c.example"), 8443, QStringLiteral("C"));

// nested(2) gives "[[]]". The brackets balance, so a refusal comes from the depth or the place of
// the list and not from broken syntax.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A vmess payload with the usual members and `extra` more.
QString vmessWithMembers(int extra)
{
    QByteArray json = R"({"add":"big.example","port":"443","id":"uuid-big","ps":"Big")";
    // A rough size per member, to spare repeated growth of the buffer; it is no upper bound, as
    // the longest members take 17 bytes.
    json.reserve(extra * 16);
    for (int i = 0; i < extra; ++i)
        json += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return vmessJson(json + '}');
}

// Members without the outer braces, ready to be put into a subscription body: manyMembers(2) gives
// "m0":0,"m1":1. The names all differ, so a parser cannot fold them into fewer.
QByteArray manyMembers(int count)
{
    QByteArray members;
    members.reserve(count * 16);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            members += ',';
        members += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    }
    return members;
}

enum class Outcome {
    // The answer is refused, the stored catalogue stays as it was.
    refused,
    // The answer is taken and stored; it reads back and maps to `servers`.
    stored,
};

// One row of the table test. Status and message are checked for both outcomes, the server list
// only for stored answers, and an empty log line skips the log check. The answer is filled by
// position: after status and body come delay, headers, chunk size and interval, so "0, {}, 1024,
// 5" means no delay, no extra headers and 1024 bytes every 5 ms.
struct HostileCase
{
    const char *name;
    FakeSubscriptionServer::Answer answer;
    Outcome outcome;
    SubscriptionFetchStatus status;
    QString message;
    // For stored answers: the servers the catalogue shows afterwards.
    QStringList servers = {};
    // A line the log must hold afterwards.
    QString logged = {};
};

class HostileAnswers : public ::testing::Test
{
protected:
    // These three are shared between tests, so each test sets them itself. The language must be
    // English because the expected messages are compared word for word; the destructor puts the
    // system language back.
    HostileAnswers()
    {
        AppLogBuffer::instance().resetForTests();
        AppLanguageScope::instance().setCurrent(AppLanguage::english);
        CoreVersion::setSourceForTests(QString());
    }
    ~HostileAnswers() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }

    SubscriptionRepository::Options options()
    {
        // Short limits let the endless answers finish quickly. The expected log lines depend on
        // these values: 1500 ms appears there as "1.5s" and 8 * 1024 * 1024 as "8388608 bytes", so
        // change them together.
        SubscriptionRepository::Options limits;
        limits.requestLimit = 1500ms;
        limits.receiveTimeout = 1000ms;
        limits.maxBodyBytes = 8 * 1024 * 1024;
        return limits;
    }

    // Writes the record straight into the storage, past the repository under test. Its address,
    // "/old/key", is used by no case, so the source address later tells whether the record was
    // replaced.
    StoredSubscription storeCatalogue()
    {
        const StoredSubscription record({ linkA, linkB }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
            SubscriptionSource::subscription, server.url(QStringLiteral("/old/key")), 100, 10);
        test::await(storage.local->setSubscriptionJson(QString::fromStdString(record.toJson().dump())));
        return record;
    }

    // Keeps the order of the list, so comparing the results checks the order of the servers as
    // well.
    QStringList idsOf(const QList<Server> &servers)
    {
        QStringList ids;
        for (const Server &entry : servers)
            ids.append(entry.id());
        return ids;
    }

    ConsoleCapture console;
    FakeSubscriptionServer server;
    Storage storage;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(std::make_shared<HttpClient>());
};

} // namespace

TEST_F(HostileAnswers, LeaveTheProgramInASoundState)
{
    const QString invalid = QStringLiteral("The service returned invalid data.");
    const QString offline = QStringLiteral("Failed to get a key. Check your internet connection.");
    // Deep enough that code which calls itself once per level could run out of stack.
    const QString deepVmess = vmessJson(nested(300000));
    // About 3.2 MB of JSON and 4.2 MB in base64. That stays below the 8 MiB body limit, so the
    // case tests the number of members and not the size.
    const QString bigVmess = vmessWithMembers(200000);
    // Quoted by hand because the first case builds its body as text. The good link stands ahead of
    // the nested part, so that case also shows that a partly readable list is not stored.
    const QByteArray servers = R"(")" + linkC.toUtf8() + R"(")";

    // The two endless bodies must end for different reasons. 1024 bytes every 5 ms make about 300
    // KiB in 1.5 s, far below 8 MiB, so time runs out first. 256 KiB every millisecond pass 8 MiB
    // after 32 chunks, long before the time limit. In the last date case, 23:30 at one hour behind
    // UTC is 00:30 on 1 January 10000 in UTC, although the written year has four digits.
    const HostileCase cases[] = {
        { "deep nesting in the body",
            { 200, R"({"expires_at":"2099-01-01T00:00:00Z","servers":[)" + servers + "," + nested(300000) + "]}" },
            Outcome::refused, SubscriptionFetchStatus::invalidResponse, invalid, {},
            QStringLiteral("Subscription parsing failed") },
        { "deep nesting in a vmess entry", { 200, subscriptionBody(future, { deepVmess, linkC }) }, Outcome::stored,
            SubscriptionFetchStatus::success, {}, { linkC }, QStringLiteral("ServerMapper: failed to parse config URL") },
        { "a body that never ends", { 200, R"({"expires_at":"2099-01-01T00:00:00Z","servers":[)", 0, {}, 1024, 5 },
            Outcome::refused, SubscriptionFetchStatus::networkError, offline, {},
            QStringLiteral("Subscription request timed out after 1.5s: http://127.0.0.1") },
        { "a body over the limit, announced",
            { 200, subscriptionBody(future, { linkC }, "\"pad\":\"" + QByteArray(9 * 1024 * 1024, 'x') + '"') },
            Outcome::refused, SubscriptionFetchStatus::invalidResponse, invalid, {},
            QStringLiteral("Subscription answer is larger than 8388608 bytes: http://127.0.0.1") },
        { "a body over the limit, streamed", { 200, R"({"servers":[)", 0, {}, 256 * 1024, 1 }, Outcome::refused,
            SubscriptionFetchStatus::invalidResponse, invalid, {},
            QStringLiteral("Subscription answer is larger than 8388608 bytes: http://127.0.0.1") },
        { "an object of 200,000 members", { 200, subscriptionBody(future, { linkC }, manyMembers(200000)) },
            Outcome::stored, SubscriptionFetchStatus::success, {}, { linkC } },
        { "a vmess entry of 200,000 members", { 200, subscriptionBody(future, { bigVmess }) }, Outcome::stored,
            SubscriptionFetchStatus::success, {}, { bigVmess } },
        { "a five-digit year", { 200, subscriptionBody(QStringLiteral("99999-01-01T00:00:00Z"), { linkC }) },
            Outcome::refused, SubscriptionFetchStatus::invalidResponse, invalid, {},
            QStringLiteral("Subscription answer refused: expires_at lies outside") },
        { "a signed six-digit year", { 200, subscriptionBody(QStringLiteral("+100000-01-01"), { linkC }) },
            Outcome::refused, SubscriptionFetchStatus::invalidResponse, invalid },
        { "a negative year", { 200, subscriptionBody(QStringLiteral("-0001-06-01T00:00:00Z"), { linkC }) },
            Outcome::refused, SubscriptionFetchStatus::invalidResponse, invalid },
        { "the last day of 9999 that is 10000 in UTC",
            { 200, subscriptionBody(QStringLiteral("9999-12-31T23:30:00-01:00"), { linkC }) }, Outcome::refused,
            SubscriptionFetchStatus::invalidResponse, invalid },
        { "a traffic figure beyond 64 bits",
            { 200, subscriptionBody(future, { linkC }, R"("traffic_limit_bytes":1e400)") }, Outcome::refused,
            SubscriptionFetchStatus::invalidResponse, invalid },
    };

    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same log line, so one left by an earlier case would hide that a
        // later one logged nothing.
        AppLogBuffer::instance().resetForTests();
        // Stored afresh for each case, because an accepted answer replaces the record.
        const StoredSubscription before = storeCatalogue();
        SubscriptionRepository repository(storage.local, api, options());
        // Gives each case its own path: "a body over the limit, streamed" becomes
        // "a-body-over-the-limit--streamed".
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-').replace(u',', u'-');
        server.answer(u'/' + name, c.answer);

        const SubscriptionFetchResult result = test::await(repository.fetchFromUrl(server.url(u'/' + name)));
        EXPECT_EQ(result.status(), c.status);
        // A result without a message compares as empty text, which is what the successful cases
        // expect.
        EXPECT_EQ(result.message().value_or(QString()), c.message);

        // Read back through the repository, so a record that was written but can no longer be
        // parsed shows up here.
        const std::optional<StoredSubscription> after = test::await(repository.getCurrent());
        ASSERT_TRUE(after) << "the stored catalogue no longer reads";
        if (c.outcome == Outcome::refused) {
            EXPECT_EQ(*after, before);
        } else {
            EXPECT_EQ(after->sourceUrl(), server.url(u'/' + name));
            // The expected ids come from mapping each listed link by itself. In the deep vmess
            // case the answer has two entries but only one is listed: the unreadable entry is left
            // out and the other one still shows.
            QStringList expected;
            for (const QString &link : c.servers)
                expected.append(ServerMapper::fromConfigUrl(link)->id());
            EXPECT_EQ(idsOf(ServerMapper::fromSubscription(*after)), expected);
        }
        if (!c.logged.isEmpty()) {
            // Compared by prefix because the port at the end of the address changes from run to
            // run.
            EXPECT_GE(countLoggedStartingWith(c.logged), 1) << c.logged.toStdString();
        }
        // Nothing keeps downloading once the answer has been given up.
        EXPECT_TRUE(test::spinUntil([&] { return server.openStreams() == 0; }, 3000));
    }
}

// Overlapping refreshes must share one request, and a later refresh must be able to start a new
// one. Two rounds of two calls therefore give four results from two requests.
TEST_F(HostileAnswers, ARefreshThatTimesOutIsAbortedAndNeverRunsTwice)
{
    const StoredSubscription record({ linkA }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::subscription, server.url(QStringLiteral("/endless")), 100, 10);
    test::await(storage.local->setSubscriptionJson(QString::fromStdString(record.toJson().dump())));
    // An opening brace followed by blanks never becomes a complete object, and 512 bytes every 5
    // ms make only about 150 KiB in 1.5 s. So the time limit ends the request, not the parser or
    // the size limit.
    server.answer(QStringLiteral("/endless"), { 200, "{", 0, {}, 512, 5 });
    SubscriptionRepository repository(storage.local, api, options());

    int mostOpen = 0;
    QTimer watch;
    // Samples the open streams while the awaits below run the event loop. At one sample every 10
    // ms, two requests overlapping for their 1.5 s could hardly be missed.
    QObject::connect(&watch, &QTimer::timeout, [&] { mostOpen = std::max(mostOpen, server.openStreams()); });
    watch.start(10);
    for (int round = 0; round < 2; ++round) {
        // Both calls are made before either is awaited. A QCoro task starts running when it is
        // called, so the second call meets the first one's request still under way.
        auto first = repository.refreshFromSavedUrl();
        auto second = repository.refreshFromSavedUrl();
        EXPECT_EQ(test::await(std::move(first)).status(), SubscriptionFetchStatus::networkError);
        EXPECT_EQ(test::await(std::move(second)).status(), SubscriptionFetchStatus::networkError);
    }
    EXPECT_TRUE(test::spinUntil([&] { return server.openStreams() == 0; }, 3000));
    EXPECT_EQ(server.requestCount(), 2);
    // A value of 2 would mean parallel downloads, and 0 that no stream was ever seen, which would
    // make the wait for closed streams above meaningless.
    EXPECT_EQ(mostOpen, 1);
    // A failed refresh leaves the stored record equal to the one written at the start.
    EXPECT_EQ(test::await(repository.getCurrent()), record);
}

// Damaged preferences: the catalogue reads as none, the reason is logged, the selection state is
// empty, gated and ready (not loading for ever), and the stored value stays until a key is added.
TEST_F(HostileAnswers, AnUnreadableStoredRecordGivesTheEmptyGatedReadyState)
{
    // The nested list stands where a server link belongs; the rest of the record has an ordinary
    // form.
    const auto deepRecord = [] {
        return QString::fromLatin1(R"({"expires_at":"2099-01-01T00:00:00Z","source":"manual","servers":[)"
            + nested(300000) + "]}");
    };
    // The data source's setter takes text, so values of other types have to be written through
    // QSettings directly, under the same key.
    struct StoredCase
    {
        const char *name;
        std::function<void(QSettings &)> write;
    };
    const StoredCase cases[] = {
        { "a list instead of text",
            [](QSettings &settings) {
                settings.setValue(QLatin1String(LocalDataSource::kSubscriptionJson), QStringList { QStringLiteral("a"), QStringLiteral("b") });
            } },
        { "bytes instead of text",
            [](QSettings &settings) {
                settings.setValue(QLatin1String(LocalDataSource::kSubscriptionJson), QByteArray("\x01{}", 3));
            } },
        { "a number instead of an object",
            [](QSettings &settings) { settings.setValue(QLatin1String(LocalDataSource::kSubscriptionJson), 42); } },
        { "deeply nested text",
            [&](QSettings &settings) {
                settings.setValue(QLatin1String(LocalDataSource::kSubscriptionJson), deepRecord());
            } },
        { "a year the record cannot hold",
            [](QSettings &settings) {
                settings.setValue(QLatin1String(LocalDataSource::kSubscriptionJson),
                    QStringLiteral(R"({"expires_at":"+99999-01-01T00:00:00Z","source":"manual","servers":[]})"));
            } },
    };
    for (const StoredCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppLogBuffer::instance().resetForTests();
        // A file for each case, so no value or cached setting carries over to the next.
        const QString file = storage.dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".ini"));
        {
            // The inner scope matters: QSettings writes its pending changes when it is destroyed,
            // and the file is read right after.
            QSettings settings(file, QSettings::IniFormat);
            c.write(settings);
        }
        // Keeps the raw bytes and not the parsed value, so a rewrite that only changes the form is
        // noticed too.
        const QByteArray written = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Built after the file is complete, so these objects meet the damaged value the way a
        // newly started program would.
        auto local = std::make_shared<LocalDataSource>(
            std::make_shared<SettingsKeyValueStore>(file), std::make_shared<MemoryCredentialStore>());
        auto repository = std::make_shared<SubscriptionRepository>(local, api, options());
        ServerSelectionBloc bloc(local, repository);
        // Awaited to its end, so the state checked below is the settled one and not a passing
        // loading state.
        test::await(bloc.handle(ServerCatalogStarted {}));

        EXPECT_EQ(bloc.state(), ServerSelectionState({}, true, std::nullopt, ServerCatalogStatus::ready, std::nullopt));
        EXPECT_GE(countLogged(QStringLiteral("Stored subscription is unreadable; keeping it as is")), 1);
        // The server belongs to the fixture and serves all cases, so this also holds for the cases
        // before this one.
        EXPECT_EQ(server.requestCount(), 0);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), written) << "the stored value was rewritten";
        f.close();

        // Adding a key starts a new catalogue in its place.
        EXPECT_EQ(test::await(repository->appendServer(linkC)), AppendServerStatus::added);
        const auto stored = test::await(repository->getCurrent());
        ASSERT_TRUE(stored);
        // Only the new link is there: nothing from the damaged value is carried into the new
        // catalogue.
        EXPECT_EQ(stored->servers(), QStringList { linkC });
    }
}
