/*
 * Checks the connection history on two levels: the repository that turns sessions into JSON text
 * and back, and the service that makes sessions out of VPN state changes. The repository tests
 * write and read the raw text beside the repository, so the stored format and the handling of
 * damaged entries can each be checked directly. The service tests feed events to a bloc, move a
 * clock of their own and wait for the stored signal before they load the list, because saving is
 * asynchronous.
 */
#include "connectiontestsupport.h"

#include "app/blocs/vpnbloc.h"
#include "app/data/connectionhistoryrepository.h"
#include "support/delayedkeyvaluestore.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/servermapper.h"
#include "app/services/history/connectionhistoryservice.h"
#include "app/services/history/usagestatsrepository.h"

#include "support/eventloop.h"

using namespace corvane;
using namespace connectiontest;
using namespace std::chrono_literals;

namespace {

// The index sets name, start and length, so sessions differ and their order can be checked:
// session(3) is "Server 3", starts at 10:03:00 and lasts 3 seconds.
ConnectionSession session(int index)
{
    return ConnectionSession(QStringLiteral("Server %1").arg(index), QStringLiteral("de"),
        QDateTime(QDate(2026, 3, 1), QTime(10, 0)).addSecs(index * 60), std::chrono::seconds(index));
}

class ConnectionHistoryTest : public ::testing::Test
{
protected:
    // A missing value reads as an empty string, so tests cannot tell it from stored empty text.
    QString storedText() { return test::await(storage.local->getConnectionHistoryJson()).value_or(QString()); }
    void storeText(const QString &text) { test::await(storage.local->setConnectionHistoryJson(text)); }

    Storage storage;
    std::shared_ptr<ConnectionHistoryRepository> repository
        = std::make_shared<ConnectionHistoryRepository>(storage.local);
};

TEST_F(ConnectionHistoryTest, StoresMembersInOrderWithLocalStartAndWholeSeconds)
{
    const QDateTime at(QDate(2026, 3, 1), QTime(10, 15, 30, 250), Qt::LocalTime);
    // 90700 ms is stored as 90, cut off and not rounded to 91, while the start keeps its 250 ms.
    // The time is written without a zone, so it has to be read back as local time.
    test::await(repository->append(ConnectionSession(QStringLiteral("Frankfurt"), QStringLiteral("de"), at, 90700ms)));

    EXPECT_EQ(
        storedText(), QStringLiteral(R"([{"name":"Frankfurt","cc":"de","at":"2026-03-01T10:15:30.250","sec":90}])"));
    const QList<ConnectionSession> loaded = test::await(repository->load());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].at(), at);
    EXPECT_EQ(loaded[0].duration(), 90s);
}

TEST_F(ConnectionHistoryTest, KeepsTheNewestHundred)
{
    // One more than the limit: session(1) drops out, which leaves 101 in front and 2 at the end.
    for (int i = 1; i <= 101; ++i)
        test::await(repository->append(session(i)));

    const QList<ConnectionSession> loaded = test::await(repository->load());
    ASSERT_EQ(loaded.size(), ConnectionHistoryRepository::maxSessions);
    EXPECT_EQ(loaded.first(), session(101));
    EXPECT_EQ(loaded.last(), session(2));
    // And in the stored text itself.
    const auto array = ConnectionSession::Json::parse(storedText().toStdString());
    EXPECT_EQ(array.size(), 100u);
}

TEST_F(ConnectionHistoryTest, ReadsStoredTexts)
{
    struct Case
    {
        const char *name;
        const char *text;
        QStringList names; // of the sessions read, in order
    };
    // Two kinds of damage are told apart. Text that is not a JSON array gives an empty history,
    // while a bad element inside an array costs only itself. A wrong type spoils an entry even in
    // a lesser member such as "cc" or "sec", but an absent name is allowed and an absent start is
    // not.
    const Case cases[] = {
        { "nothing stored", "", {} },
        { "not JSON", "[{", {} },
        { "not an array", R"({"name":"a","at":"2026-03-01T10:00:00.000"})", {} },
        { "a name of the wrong type is skipped alone",
            R"([{"name":"a","at":"2026-03-01T10:00:00.000"},{"name":5,"at":"2026-03-01T10:00:00.000"}])", { "a" } },
        { "a duration of the wrong type is skipped alone",
            R"([{"name":"a","at":"2026-03-01T10:00:00.000","sec":"9"},{"name":"b","at":"2026-03-01T10:00:00"}])",
            { "b" } },
        { "a start of the wrong type is skipped alone",
            R"([{"name":"a","at":7},{"name":"b","cc":["x"],"at":"2026-03-01T10:00:00"},{"name":"c","at":"2026-03-01T10:00:00"}])",
            { "c" } },
        { "an unreadable start is skipped alone",
            R"([{"name":"a","at":"yesterday"},{"name":"b","at":"2026-03-01T10:00:00.000"}])", { "b" } },
        { "a missing start is skipped alone", R"([{"name":"a"},{"name":"b","at":"2026-03-01T10:00:00"}])", { "b" } },
        { "elements that are no objects are skipped", R"([1,"x",null,{"name":"b","at":"2026-03-01T10:00:00.000"}])",
            { "b" } },
        { "absent members read as empty", R"([{"at":"2026-03-01T10:00:00.000"}])", { "" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeText(QString::fromUtf8(c.text));
        QStringList names;
        for (const ConnectionSession &s : test::await(repository->load()))
            names.append(s.name());
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(ConnectionHistoryTest, FractionalSecondsAreTruncatedOnRead)
{
    // Both values are cut, not rounded: .123456 becomes 123 ms and 12.9 becomes 12 s.
    storeText(QStringLiteral(R"([{"name":"a","cc":"nl","at":"2026-03-01T10:00:00.123456","sec":12.9}])"));
    const QList<ConnectionSession> loaded = test::await(repository->load());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].duration(), 12s);
    EXPECT_EQ(loaded[0].cc(), QStringLiteral("nl"));
    EXPECT_EQ(loaded[0].at(), QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 123), Qt::LocalTime));
}

// The next append writes back what was read: one bad entry must not cost the others.
TEST_F(ConnectionHistoryTest, AMalformedEntryIsDroppedAtTheNextWriteAndTheRestKept)
{
    // The middle entry has an object as its name. Reading gives sessions 2 and 1, and the append
    // puts 3 in front before writing all three.
    storeText(QStringLiteral(R"([{"name":"Server 2","cc":"de","at":"2026-03-01T10:02:00.000","sec":2},)"
                             R"({"name":{"not":"a name"},"at":"2026-03-01T10:01:30.000"},)"
                             R"({"name":"Server 1","cc":"de","at":"2026-03-01T10:01:00.000","sec":1}])"));
    const QList<ConnectionSession> list = test::await(repository->append(session(3)));
    EXPECT_EQ(list, (QList<ConnectionSession> { session(3), session(2), session(1) }));
    EXPECT_EQ(test::await(repository->load()), list);
    // The word "not" occurs only in the bad entry, so its absence shows that the entry has left
    // the stored text too.
    EXPECT_FALSE(storedText().contains(QStringLiteral("not")));
}

TEST_F(ConnectionHistoryTest, UnreadableHistoryIsReplacedByTheNextSession)
{
    // Text that cannot be parsed counts as an empty history and does not make the append fail.
    storeText(QStringLiteral("not json"));
    const QList<ConnectionSession> list = test::await(repository->append(session(1)));
    EXPECT_EQ(list, QList<ConnectionSession> { session(1) });
    EXPECT_EQ(test::await(repository->load()), list);
}

TEST_F(ConnectionHistoryTest, AppendsStartedTogetherAreAllKept)
{
    // A store that answers late, so that both appends are under way at the same time.
    auto slow = std::make_shared<DelayedKeyValueStore>(storage.store, 50ms);
    auto local = std::make_shared<LocalDataSource>(slow, std::make_shared<MemoryCredentialStore>());
    ConnectionHistoryRepository slowRepository(local);

    // Both appends are started before either is awaited. Each has to read the list and write it
    // back, so if the second read before the first had written, session 1 would be lost.
    auto first = slowRepository.append(session(1));
    auto second = slowRepository.append(session(2));
    test::await(std::move(first));
    const QList<ConnectionSession> list = test::await(std::move(second));

    EXPECT_EQ(list, (QList<ConnectionSession> { session(2), session(1) }));
    // Reads through the undelayed repository over the same store, which shows what was really
    // written.
    EXPECT_EQ(test::await(repository->load()), list);
}

// Counts the hook's calls; the desktop's own hook records nothing.
class CountingUsageStats : public UsageStatsRepository
{
public:
    QCoro::Task<> noteConnectionAttempt() override
    {
        // A QCoro task starts running as soon as it is called, so the count is up to date without
        // awaiting it.
        ++attempts;
        co_return;
    }
    int attempts = 0;
};

// Wraps a raw status word such as "CONNECTED" in the event the bloc takes for tunnel reports.
VpnEvent status(const char *text)
{
    return TunnelStatusReceived { TunnelStatus { QString::fromLatin1(text) } };
}

class ConnectionHistoryServiceTest : public ConnectionHistoryTest
{
protected:
    // Waits until one more session has been stored than the last call saw (it may already have
    // been) and gives the stored list.
    QList<ConnectionSession> waitForSession()
    {
        // Compares running totals, so a signal that came before the call is not missed: the second
        // call waits for two stored sessions in all.
        ++awaited;
        EXPECT_TRUE(test::spinUntil([&] { return stored >= awaited; }));
        return test::await(repository->load());
    }

    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::LocalTime);
    std::shared_ptr<CountingUsageStats> usage = std::make_shared<CountingUsageStats>();
    // The service asks this function for the time, so a test sets a session's length by moving the
    // clock and does not have to wait.
    ConnectionHistoryService service { repository, usage, [this] { return now; } };
    std::shared_ptr<VpnBloc> bloc = std::make_shared<VpnBloc>();
    int stored = 0;
    int awaited = 0;
    QMetaObject::Connection counter
        = QObject::connect(&service, &ConnectionHistoryService::sessionStored, [this] { ++stored; });
};

TEST_F(ConnectionHistoryServiceTest, OneSessionPerConnectionWithTheServersNameAndCountry)
{
    service.start(bloc);
    service.setCurrentServer(
        ServerMapper::fromConfigUrl(vless(QStringLiteral("de1.example.net"), QStringLiteral("de%3A%20Frankfurt"))));
    const QDateTime startedAt = now;

    bloc->add(ConnectingStarted {});
    bloc->add(status("CONNECTED"));
    bloc->add(ConnectingFinished {});
    // 90.7 seconds pass, and the session below is expected to last 90 whole seconds.
    now = now.addMSecs(90700);
    bloc->add(DisconnectingStarted {});
    EXPECT_EQ(stored, 0); // still connected while disconnecting
    bloc->add(status("DISCONNECTED"));

    const QList<ConnectionSession> list = waitForSession();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], ConnectionSession(QStringLiteral("Frankfurt"), QStringLiteral("de"), startedAt, 90s));
    EXPECT_TRUE(storedText().contains(QStringLiteral(R"("sec":90})")));
    EXPECT_EQ(usage->attempts, 1);

    // The next connection goes to another server and is stored in front.
    service.setCurrentServer(
        ServerMapper::fromConfigUrl(vless(QStringLiteral("nl2.example.net"), QStringLiteral("nl%3A%20Amsterdam"))));
    bloc->add(ConnectingStarted {});
    bloc->add(status("CONNECTED"));
    bloc->add(ConnectingFinished {});
    now = now.addSecs(5);
    // No disconnecting phase this time: the tunnel's own report is enough to end the session.
    bloc->add(status("DISCONNECTED"));
    const QList<ConnectionSession> after = waitForSession();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].name(), QStringLiteral("Amsterdam"));
    EXPECT_EQ(after[0].cc(), QStringLiteral("nl"));
    EXPECT_EQ(after[0].duration(), 5s);
    EXPECT_EQ(usage->attempts, 2);
}

TEST_F(ConnectionHistoryServiceTest, UnknownServerIsUntitled)
{
    service.start(bloc);
    // No server was set, so the session gets the placeholder name and an empty country.
    bloc->add(status("CONNECTED"));
    bloc->add(status("DISCONNECTED"));

    const QList<ConnectionSession> list = waitForSession();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name(), QStringLiteral("Untitled"));
    EXPECT_EQ(list[0].cc(), QString());
    EXPECT_EQ(usage->attempts, 0); // no connecting phase
}

TEST_F(ConnectionHistoryServiceTest, StartWhileConnectedOpensASessionAtOnce)
{
    // The connection is up before the service listens, so start() has to look at the bloc's
    // present state, as no further "connected" change will come.
    bloc->add(status("CONNECTED"));
    const QDateTime startedAt = now;
    service.start(bloc);
    service.start(bloc); // a second start changes nothing
    now = now.addSecs(42);
    bloc->add(status("DISCONNECTED"));

    const QList<ConnectionSession> list = waitForSession();
    // A second subscription to the bloc could store the session twice, so the size matters here.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].at(), startedAt);
    EXPECT_EQ(list[0].duration(), 42s);
}

TEST_F(ConnectionHistoryServiceTest, FailedConnectWritesNoSessionButCountsTheAttempt)
{
    service.start(bloc);
    // The connecting phase ends without a "CONNECTED" report, so there is no session to close, but
    // the attempt was already counted.
    bloc->add(ConnectingStarted {});
    bloc->add(ConnectingFinished {});
    // There is no signal to wait for when nothing should happen, so this leaves 50 ms for an
    // unwanted write to show itself.
    test::spinFor(50);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(storedText(), QString());
    EXPECT_EQ(usage->attempts, 1);
}

} // namespace
