// The server selection state over a real settings file and a local subscription service.

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"
#include "support/eventloop.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;

namespace {

// The settings file, with reads of the catalogue failing on demand.
class FailingStore : public KeyValueStore
{
public:
    explicit FailingStore(std::shared_ptr<KeyValueStore> inner)
        : inner_(std::move(inner))
    { }
    // Starts false so that setup and a first good load reach the real settings file; a test turns
    // it on later to make the next load fail. Only the catalogue key looks at it, so the stored
    // choice stays readable and writes still work.
    bool failCatalogueReads = false;

    // Holds no co_await or co_return, so it is a plain function that hands on the inner store's
    // task. The error therefore leaves at the call itself and not at the await; a coroutine that
    // makes both inside one try block catches it either way.
    QCoro::Task<std::optional<QString>> getString(QString key) override
    {
        if (failCatalogueReads && key == QLatin1String(LocalDataSource::kSubscriptionJson))
            throw PreferenceError("the store is locked");
        return inner_->getString(std::move(key));
    }
    QCoro::Task<std::optional<bool>> getBool(QString key) override { return inner_->getBool(std::move(key)); }
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override
    {
        return inner_->getStringList(std::move(key));
    }
    QCoro::Task<> setString(QString key, QString value) override
    {
        return inner_->setString(std::move(key), std::move(value));
    }
    QCoro::Task<> setBool(QString key, bool value) override { return inner_->setBool(std::move(key), value); }
    QCoro::Task<> setStringList(QString key, QStringList value) override
    {
        return inner_->setStringList(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return inner_->remove(std::move(key)); }

private:
    std::shared_ptr<KeyValueStore> inner_;
};

// The remark is percent-encoded and decodes to "de: A". The rename test relies on the "de" in
// front, which is where its expected country code comes from.
const QString linkA = vless(QStringLiteral("a.example"), 443, QStringLiteral("de%3A%20A"));
// The capital in the host is deliberate. The server's id is expected in lower case,
// "trojan|b.example|443", while a bare host stored as a choice has to match the link's own
// "B.example".
const QString linkB = trojan(QStringLiteral("B.example"), 443, QStringLiteral("B"));
const QString linkC = vless(QStringLiteral("c.example"), 8443, QStringLiteral("C"));

// Dereferences the mapper's result unchecked, so pass only links that map to a server. With no
// nodes given the id has three parts; a node label for the link adds a fourth.
Server serverOf(const QString &link, const ServerNodes &nodes = {})
{
    return *ServerMapper::fromConfigUrl(link, nodes);
}

// Keeps the order of the state's list, so comparing two results checks the position of each server
// as well as its presence.
QStringList idsOf(const ServerSelectionState &state)
{
    QStringList ids;
    for (const Server &server : state.servers())
        ids.append(server.id());
    return ids;
}

class ServerSelection : public ::testing::Test
{
protected:
    // The log buffer is shared by the whole process. Without this reset, the tests that count log
    // lines would also count those left by earlier tests.
    ServerSelection() { AppLogBuffer::instance().resetForTests(); }

    // Call this once the stored record is prepared and before run() or state(), which both
    // dereference the pointer. The recorder is connected before any event is handled, so `emitted`
    // holds the states in the order they were signalled, starting with the first event's.
    ServerSelectionBloc &makeBloc()
    {
        bloc = std::make_unique<ServerSelectionBloc>(local, repository);
        QObject::connect(bloc.get(), &ServerSelectionBloc::stateChanged,
            [this](const ServerSelectionState &state) { emitted.append(state); });
        return *bloc;
    }

    // A record from the service carries the address "/sub/key" on the fake server, so a test that
    // lets a refresh happen must register its answer under that path. A manual record has no
    // address, which is why those tests can expect zero requests. The expiry is stored as given
    // and may lie in the past.
    void storeRecord(
        const QStringList &servers, const QDateTime &expiresAt, bool fromService, const ServerNodes &nodes = {})
    {
        const StoredSubscription record(servers, expiresAt,
            fromService ? SubscriptionSource::subscription : SubscriptionSource::manual,
            fromService ? std::optional<QString>(server.url(QStringLiteral("/sub/key"))) : std::nullopt, std::nullopt,
            std::nullopt, nodes);
        // Straight into the store: nobody is told.
        test::await(local->setSubscriptionJson(QString::fromStdString(record.toJson().dump())));
    }

    // Returns only when the event has been handled to its end, so expectations can follow
    // directly. Tests that need to look at a state halfway, or to let two events overlap, use the
    // bloc's add() instead.
    void run(ServerSelectionEvent event) { test::await(bloc->handle(std::move(event))); }
    const ServerSelectionState &state() const { return bloc->state(); }

    FakeSubscriptionServer server;
    Storage storage;
    // Members are initialised in the order they are declared, and each of these initialisers uses
    // the one before it: storage, store, local, repository. Moving one above what it needs would
    // read a member that does not exist yet.
    std::shared_ptr<FailingStore> store = std::make_shared<FailingStore>(storage.store);
    std::shared_ptr<LocalDataSource> local
        = std::make_shared<LocalDataSource>(store, std::make_shared<MemoryCredentialStore>());
    std::shared_ptr<SubscriptionRepository> repository
        = std::make_shared<SubscriptionRepository>(local, std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    std::unique_ptr<ServerSelectionBloc> bloc;
    QList<ServerSelectionState> emitted;
};

const QString gatingWarning = QStringLiteral("Gating start screen");

} // namespace

TEST_F(ServerSelection, FirstLoadWithoutRecordIsGatedWithoutWarning)
{
    makeBloc();
    EXPECT_EQ(state(), ServerSelectionState());
    EXPECT_EQ(state().status(), ServerCatalogStatus::initial);

    run(ServerCatalogStarted {});
    // No record gives a gated but ready state. The warning stays away here because nothing is
    // stored; a record that exists but has lost its last server does log it, as the manual
    // catalogue test shows.
    EXPECT_EQ(state(), ServerSelectionState({}, true, std::nullopt, ServerCatalogStatus::ready, std::nullopt));
    EXPECT_EQ(countLoggedStartingWith(gatingWarning), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(ServerSelectionResolve, StoredChoiceFindsItsServer)
{
    // The map is keyed by the canonical form of a link, not by its text, so the key has to go
    // through the mapper too. The label "n2" then becomes the fourth part of the id.
    const ServerNodes nodes { { ServerMapper::canonical(linkB), QStringLiteral("n2") } };
    const QList<Server> servers { serverOf(linkA), serverOf(linkB, nodes), serverOf(linkC) };
    ASSERT_EQ(servers[1].id(), QStringLiteral("trojan|b.example|443|n2"));
    // The stored value may be older than the list, so an id still matches when only its node part
    // was added, dropped or changed. The last row guards the looser comparison:
    // "vless|a.example|44" begins the id of port 443, so a bare starts-with test would wrongly
    // pick that server.
    const struct
    {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> selected;
    } cases[] = {
        { "nothing stored", std::nullopt, std::nullopt },
        { "empty", QString(), std::nullopt },
        { "id", QStringLiteral("vless|c.example|8443"), QStringLiteral("vless|c.example|8443") },
        { "id before the server got its node label", QStringLiteral("trojan|b.example|443"),
            QStringLiteral("trojan|b.example|443|n2") },
        { "id from when the server had a node label", QStringLiteral("vless|a.example|443|old"),
            QStringLiteral("vless|a.example|443") },
        { "bare host, letter case as in the link", QStringLiteral("B.example"),
            QStringLiteral("trojan|b.example|443|n2") },
        { "bare host in other letter case", QStringLiteral("b.example"), std::nullopt },
        { "a server no longer there", QStringLiteral("vless|gone.example|443"), std::nullopt },
        { "a prefix that is not a whole id", QStringLiteral("vless|a.example|44"), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerSelectionBloc::resolveSelection(c.stored, servers), c.selected) << c.name;
}

TEST_F(ServerSelection, LoadResolvesTheStoredChoiceWithoutRewritingIt)
{
    storeRecord({ linkA, linkB }, QDateTime::currentDateTimeUtc().addDays(1), false);
    test::await(local->setSelectedServerHost(QStringLiteral("B.example")));
    makeBloc();
    run(ServerSelectionLoaded {});
    // The choice was stored as a bare host, yet the state carries the full id of the server it
    // resolved to. There is no fourth part because the record was stored without node labels.
    EXPECT_EQ(state().selectedId(), QStringLiteral("trojan|b.example|443"));
    EXPECT_EQ(state().selectedServer()->name(), QStringLiteral("B"));
    EXPECT_FALSE(state().isFastest());

    // A choice naming a server that has gone reads as "Fastest" and stays stored.
    test::await(local->setSelectedServerHost(QStringLiteral("vless|gone.example|443")));
    // Because the stored text survives, the same choice can resolve again as soon as a later list
    // contains that server.
    run(ServerSelectionLoaded {});
    EXPECT_FALSE(state().selectedId());
    EXPECT_TRUE(state().isFastest());
    EXPECT_EQ(test::await(local->getSelectedServerHost()), QStringLiteral("vless|gone.example|443"));
}

TEST_F(ServerSelection, PickingClearsTheFastestTargetAndChoosingFastestKeepsIt)
{
    storeRecord({ linkA, linkB }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerCatalogStarted {});
    // Copies, not references: the events below replace the state these servers were read from.
    const Server a = state().servers()[0];
    const Server b = state().servers()[1];

    run(FastestTargetResolved { a });
    EXPECT_EQ(state().fastestTargetId(), a.id());
    EXPECT_EQ(state().fastestTarget()->id(), a.id());

    run(ServerPicked { b });
    EXPECT_EQ(state().selectedId(), b.id());
    EXPECT_FALSE(state().fastestTargetId());
    EXPECT_FALSE(state().fastestTarget());
    EXPECT_EQ(test::await(local->getSelectedServerHost()), b.id());

    // The result is remembered although a server is picked. It only stays hidden, which is why the
    // target appears at once when "Fastest" is chosen below, without being resolved again.
    run(FastestTargetResolved { a });
    // While a server is chosen there is no fastest target to show.
    EXPECT_FALSE(state().fastestTarget());
    run(FastestSelected {});
    EXPECT_FALSE(state().selectedId());
    EXPECT_TRUE(state().isFastest());
    EXPECT_EQ(state().fastestTarget()->id(), a.id());
    // "Fastest" is stored as the absence of a choice, so selecting it removes the saved id.
    EXPECT_FALSE(test::await(local->getSelectedServerHost()));

    // Nothing changes, nothing is emitted.
    const qsizetype count = emitted.size();
    run(FastestSelected {});
    run(ServerSelectionLoaded {});
    EXPECT_EQ(emitted.size(), count);
}

TEST_F(ServerSelection, ASubscriptionFoundExpiredOnRefreshGatesWithOneWarning)
{
    // The stored date is tomorrow and only the service's answer lies in the past, so the gate can
    // come from nothing but the refresh that the start event makes.
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), true);
    server.answer(
        QStringLiteral("/sub/key"), { 200, subscriptionBody(QStringLiteral("2001-01-01T00:00:00Z"), { linkA }) });
    makeBloc();

    run(ServerCatalogStarted {});
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(state().isGated());
    EXPECT_EQ(state().status(), ServerCatalogStatus::ready);
    // Being gated does not empty the list: the expired catalogue's server is still in the state.
    EXPECT_EQ(idsOf(state()), QStringList { QStringLiteral("vless|a.example|443") });
    // Exactly one line, even if the start event and the repository's change notification both lead
    // to a load of the same expired record.
    EXPECT_EQ(countLoggedStartingWith(gatingWarning), 1);
    EXPECT_EQ(countLogged(QStringLiteral(
                  "Gating start screen: servers=1, hasSubscription=true, hasSourceUrl=true, expired=true")),
        1);

    // The first load showed the catalogue before the refresh found it expired.
    ASSERT_FALSE(emitted.isEmpty());
    EXPECT_FALSE(emitted.first().isGated());
    EXPECT_EQ(emitted.first().status(), ServerCatalogStatus::ready);
}

TEST_F(ServerSelection, AnExpiredSubscriptionLoadsOnlyAfterItsRefresh)
{
    // The record expired yesterday, so showing it straight away would gate the screen until the
    // refresh is over. The answer is held back to leave time to look at the state in between.
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(-1), true);
    server.answer(QStringLiteral("/sub/key"),
        { 200, subscriptionBody(QStringLiteral("2099-01-01T00:00:00Z"), { linkA, linkB }), 300 });
    // Uses add() because run() would return only after the refresh, when the loading state is
    // already gone.
    makeBloc().add(ServerCatalogStarted {});

    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }));
    // Meanwhile the home page shows its progress indicator: loading, with no servers.
    EXPECT_EQ(state().status(), ServerCatalogStatus::loading);
    EXPECT_TRUE(state().servers().isEmpty());

    ASSERT_TRUE(test::spinUntil([&] { return state().status() == ServerCatalogStatus::ready; }));
    EXPECT_FALSE(state().isGated());
    // Two servers can only come from the answer, since the stored record held one.
    EXPECT_EQ(state().servers().size(), 2);
    EXPECT_EQ(countLoggedStartingWith(gatingWarning), 0);
}

TEST_F(ServerSelection, AManualCatalogueIsNeverGatedWhileItHoldsAServer)
{
    // Thirty days past its expiry, a record from the service would be gated. A manual one is
    // judged by whether it holds a server, and the warning below accordingly says expired=false
    // despite the old date.
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(-30), false);
    makeBloc();
    run(ServerCatalogStarted {});
    EXPECT_FALSE(state().isGated());
    EXPECT_EQ(server.requestCount(), 0);

    // Emptying it gates, with the warning.
    run(ServerRemoved { QStringLiteral("vless|a.example|443") });
    EXPECT_TRUE(state().isGated());
    EXPECT_EQ(countLogged(QStringLiteral(
                  "Gating start screen: servers=0, hasSubscription=true, hasSourceUrl=false, expired=false")),
        1);
}

TEST_F(ServerSelection, RemovedServersComeBackAtTheirPlace)
{
    storeRecord({ linkA, linkB, linkC }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});
    const QStringList all = idsOf(state());

    run(ServerRemoved { all[1] });
    EXPECT_EQ(idsOf(state()), (QStringList { all[0], all[2] }));
    // The event carries the link itself as well as the position, because removal has already
    // dropped the link from the record.
    run(ServerRestored { 1, linkB });
    EXPECT_EQ(idsOf(state()), all);

    // Restoring into a list that has become shorter puts the link at the end.
    run(ServerRemoved { all[2] });
    run(ServerRemoved { all[1] });
    // Only the first server is left by now, so position 2 lies beyond the end of a list of one and
    // the link is appended.
    run(ServerRestored { 2, linkC });
    EXPECT_EQ(idsOf(state()), (QStringList { all[0], all[2] }));
}

TEST_F(ServerSelection, RemovingAnUnknownServerStillReloads)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});
    // The record gains a server without the bloc being told. The second server can then appear
    // only if the removal reloads although its id matches nothing.
    storeRecord({ linkA, linkC }, QDateTime::currentDateTimeUtc().addDays(1), false);

    run(ServerRemoved { QStringLiteral("vless|nowhere|1") });
    EXPECT_EQ(state().servers().size(), 2);
}

TEST_F(ServerSelection, EveryStoredChangeReloads)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});

    // Nobody adds an event: the repository's notification does.
    ASSERT_EQ(test::await(repository->appendServer(linkC)), AppendServerStatus::added);
    // The append is finished when its await returns, but the reload it sets off runs on its own,
    // so the test has to spin the event loop until the list shows it.
    ASSERT_TRUE(test::spinUntil([&] { return state().servers().size() == 2; }));

    test::await(repository->clear());
    ASSERT_TRUE(test::spinUntil([&] { return state().servers().isEmpty(); }));
    EXPECT_TRUE(state().isGated());
}

TEST_F(ServerSelection, ARenamedServerReachesTheScreens)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});
    const Server before = state().servers()[0];

    run(ServerEdited { before.id(), *ServerMapper::withDisplayName(linkA, QStringLiteral("Renamed")) });
    ASSERT_EQ(state().servers().size(), 1);
    // The id is built from protocol, host and port, so a new display name leaves it alone and a
    // stored choice still finds the server.
    EXPECT_EQ(state().servers()[0].id(), before.id());
    EXPECT_EQ(state().servers()[0].name(), QStringLiteral("Renamed"));
    // The new name mentions no country. The code survives because renaming keeps the "de" from the
    // old remark.
    EXPECT_EQ(state().servers()[0].countryCode(), QStringLiteral("de"));
}

TEST_F(ServerSelection, AFailedLoadGivesTheEmptyGatedState)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});
    // The pick and the resolved target give the failing load something to lose. In the expected
    // state one id is still set although the list is empty, so a failed load is not a reset to the
    // default state.
    run(ServerPicked { state().servers()[0] });
    run(FastestTargetResolved { state().servers()[0] });

    store->failCatalogueReads = true;
    run(ServerSelectionLoaded {});
    EXPECT_EQ(state(),
        ServerSelectionState(
            {}, true, std::nullopt, ServerCatalogStatus::ready, QStringLiteral("vless|a.example|443")));
    // The store's error ends in the bloc: run() does not throw, and one log line is the only
    // trace.
    EXPECT_EQ(countLogged(QStringLiteral("ServerSelectionBloc load failed")), 1);
}

TEST_F(ServerSelection, AFailedListRefreshIsLoggedAndTheListReloads)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), true);
    server.answer(QStringLiteral("/sub/key"), { 404, "{}" });
    makeBloc();
    run(ServerSelectionLoaded {});
    // Drops the states of the first load, so that first() below is the state in which the refresh
    // began.
    emitted.clear();

    run(ServerListRefreshRequested {});
    EXPECT_EQ(countLogged(QStringLiteral("Server list refresh failed: Key not found. Get a new key.")), 1);
    ASSERT_FALSE(emitted.isEmpty());
    EXPECT_EQ(emitted.first().status(), ServerCatalogStatus::loading);
    // A refresh asked for from the list keeps the servers visible while it runs, unlike the start
    // with an expired record, which shows none.
    EXPECT_EQ(emitted.first().servers().size(), 1);
    EXPECT_EQ(state().status(), ServerCatalogStatus::ready);
    EXPECT_EQ(state().servers().size(), 1);
    EXPECT_FALSE(state().isGated());
}

TEST_F(ServerSelection, AnExternalRefreshShowsLoadingAndKeepsTheList)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});
    run(ServerListExternalRefreshStarted {});
    // The event only marks the state. It makes no request and does not return to ready by itself;
    // a later load does that.
    EXPECT_EQ(state().status(), ServerCatalogStatus::loading);
    EXPECT_EQ(state().servers().size(), 1);
}

TEST_F(ServerSelection, ALoadThatEndsLateDoesNotUndoWhatCameAfterIt)
{
    storeRecord({ linkA }, QDateTime::currentDateTimeUtc().addDays(1), false);
    makeBloc();
    run(ServerSelectionLoaded {});

    // A load still reading the store when the fastest-server refresh begins.
    storeRecord({ linkA, linkC }, QDateTime::currentDateTimeUtc().addDays(1), false);
    bloc->add(ServerSelectionLoaded {});
    run(ServerListExternalRefreshStarted {});
    // Gives the overtaken load time to finish. Without the wait the check could pass merely
    // because that load had not ended yet; had its result been applied, the status would be ready.
    test::spinFor(300);
    EXPECT_EQ(state().status(), ServerCatalogStatus::loading);

    // Two loads at once: whichever ends last, the state is the newest one's.
    bloc->add(ServerSelectionLoaded {});
    // Changed between the two loads, so they may read different lists. Only the newer one is sure
    // to see linkC alone, and that is the result that has to remain.
    storeRecord({ linkC }, QDateTime::currentDateTimeUtc().addDays(1), false);
    run(ServerSelectionLoaded {});
    test::spinFor(300);
    EXPECT_EQ(state().status(), ServerCatalogStatus::ready);
    ASSERT_EQ(state().servers().size(), 1);
    EXPECT_EQ(state().servers()[0].host(), QStringLiteral("c.example"));
}
