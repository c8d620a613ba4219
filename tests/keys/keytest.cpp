// Applying pasted keys: share links added to the catalogue, subscription addresses imported
// from a local fake of the subscription service, over a real settings file.

#include "keystestsupport.h"
#include "support/eventloop.h"

#include "app/data/keyvaluestore.h"
#include "app/data/servermapper.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/services/keys/keyapplication.h"
#include "base/serviceregistry.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace keystest;

namespace {

// The same instant as `later`, here as the text a subscription body carries and there as the date
// of a stored record.
const QString future = QStringLiteral("2099-01-01T00:00:00Z");
const QDateTime later(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);

// The remark is percent-encoded and reads "de: A" when decoded. Where this link is pasted, the
// tests expect ServerMapper::canonical(linkA) in the catalogue instead of this text.
const QString linkA = vless(QStringLiteral("a.example"), 443, QStringLiteral("de%3A%20A"));
const QString linkB = trojan(QStringLiteral("b.example"), 443, QStringLiteral("B"));
const QString linkC = vless(QStringLiteral("c.example"), 8443, QStringLiteral("C"));

const QString invalid = QStringLiteral("Server not added: invalid configuration.");
// Counted by the table below: the two malformed vless links log it once each, while blank text,
// socks and ftp are turned down without it.
const QString validationWarning = QStringLiteral("Add key validation failed: not mappable to Server");

// Builds the catalogue a case starts from. The source is set to manual and the optional fields
// stay empty, so the record does not look like an imported one.
StoredSubscription manual(const QStringList &servers)
{
    return StoredSubscription(servers, later, SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt, {});
}

// One pasted key with the catalogue before it, the service's reply, and everything that must hold
// afterwards.
struct KeyCase
{
    // Also becomes the last part of the test's name, so it has to be unique and made of letters
    // and digits.
    const char *name;
    QStringList storedBefore; // a manual catalogue; empty for none
    QString key; // "{sub}" stands for the address of the fake subscription
    // Status, then optionally a body and a delay. Rows whose key never reaches the service leave
    // it empty.
    FakeSubscriptionServer::Answer reply;
    bool success;
    QString message;
    // Compared in order, so an appended server has to come last.
    QStringList storedAfter;
    int validationWarnings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Globals of one source file are initialised from top to bottom, so the bodies must come after the
// links and before the table that copies them.
const QByteArray oneServer = subscriptionBody(future, { linkB });
const QByteArray twoServers = subscriptionBody(future, { linkB, linkC });

const KeyCase keyCases[] = {
    { "blank", {}, QStringLiteral(" \t\n "), {}, false, invalid, {}, 0 },
    { "socks", {}, QStringLiteral("socks://dXNlcjpwYXNz@h.example:1080#S"), {}, false, invalid, {}, 0 },
    { "unknownScheme", { linkA }, QStringLiteral("ftp://a.example/key"), {}, false, invalid, { linkA }, 0 },
    { "vlessWithoutUserId", {}, QStringLiteral("vless://   @a.example:443?type=tcp#A"), {}, false, invalid, {}, 1 },
    { "vlessWithBadPort", {}, QStringLiteral("vless://11111111-2222@a.example:44x3?type=tcp#A"), {}, false, invalid, {},
        1 },
    // The canonical link is stored, not the text as pasted.
    { "firstServer", {}, QStringLiteral("  VLESS://") + linkA.mid(8) + QStringLiteral("\n"), {}, true,
        QStringLiteral("Server added"), { ServerMapper::canonical(linkA) }, 0 },
    { "secondServer", { linkA }, linkB, {}, true, QStringLiteral("Server added"), { linkA, linkB }, 0 },
    { "sameServerOtherRemark", { linkA }, vless(QStringLiteral("A.EXAMPLE"), 443, QStringLiteral("Other")), {}, false,
        QStringLiteral("This configuration is already added."), { linkA }, 0 },
    { "sameServerTrailingBlanks", { linkA }, linkA + QStringLiteral("  \t"), {}, false,
        QStringLiteral("This configuration is already added."), { linkA }, 0 },
    { "subscriptionNotFound", { linkA }, QStringLiteral("{sub}"), { 404 }, false,
        QStringLiteral("Key not found. Get a new key."), {}, 0 },
    { "subscriptionUnavailable", { linkA }, QStringLiteral("{sub}"), { 503 }, false,
        QStringLiteral("The service is temporarily unavailable."), { linkA }, 0 },
    { "subscriptionServerError", {}, QStringLiteral("{sub}"), { 500 }, false,
        QStringLiteral("The service returned HTTP 500."), {}, 0 },
    { "subscriptionWithoutServers", {}, QStringLiteral("{sub}"), { 200, subscriptionBody(future, {}) }, false,
        QStringLiteral("The service returned invalid data."), {}, 0 },
    { "subscriptionWithoutHost", {}, QStringLiteral("https://"), {}, false, QStringLiteral("Invalid link."), {}, 0 },
    { "subscriptionOneServer", {}, QStringLiteral("{sub}"), { 200, oneServer }, true, QStringLiteral("Server added"),
        { linkB }, 0 },
    // An import replaces the servers that were added by hand.
    { "subscriptionSeveralServers", { linkA }, QStringLiteral("{sub}"), { 200, twoServers }, true,
        QStringLiteral("Servers added"), { linkB, linkC }, 0 },
};

// Joins the catalogue fixture with the table's parameter. GoogleTest constructs a new fixture for
// each row, so no row sees the servers, requests or log lines of another.
class ApplyKey : public Catalogue, public ::testing::WithParamInterface<KeyCase>
{
};

} // namespace

// Plants the starting catalogue, applies the key through KeyApplication, then checks the result,
// the stored servers, the log and the selection state against the row.
TEST_P(ApplyKey, GivesTheMessageAndStoresTheCatalogue)
{
    const KeyCase &c = GetParam();
    if (!c.storedBefore.isEmpty())
        storeRecord(manual(c.storedBefore));
    // Has to follow storeRecord, which notifies nobody: loading earlier would leave the selection
    // with the catalogue from before the record.
    test::await(selection->handle(ServerSelectionLoaded {}));
    answer(QStringLiteral("sub"), c.reply);
    QString key = c.key;
    // The table is built before a fixture and its server exist, so the real address can only be
    // filled in here.
    key.replace(QStringLiteral("{sub}"), address(QStringLiteral("sub")));

    const ApplyKeyResult result = test::await(services().get<KeyApplication>()->apply(key));

    EXPECT_EQ(result, ApplyKeyResult(c.success, c.message)) << result.message().toStdString();
    EXPECT_EQ(storedServers(), c.storedAfter);
    EXPECT_EQ(countLogged(validationWarning), c.validationWarnings);
    EXPECT_EQ(server.requestCount() > 0, key.startsWith(QStringLiteral("http://")));
    // The selection state follows what was stored.
    EXPECT_TRUE(test::spinUntil([&] { return selection->state().serverCount() == c.storedAfter.size(); }));
}

// The lambda replaces the row index in the test name, giving for example
// Keys/ApplyKey.GivesTheMessageAndStoresTheCatalogue/blank, which a filter can select.
INSTANTIATE_TEST_SUITE_P(Keys, ApplyKey, ::testing::ValuesIn(keyCases),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

namespace {

using SubscriptionImport = Catalogue;

using KeyApplicationOverBrokenStore = BrokenCatalogue;

} // namespace

// Sends a share link and a subscription address through KeyApplication. The user sees one message
// for both, and only the log tells which step failed.
TEST_F(KeyApplicationOverBrokenStore, StorageFailuresGiveTheSaveMessageAndAnErrorLine)
{
    // The download itself succeeds, so the failure of the second case can only come from storing
    // the result.
    answer(QStringLiteral("sub"), { 200, oneServer });
    const struct
    {
        QString key;
        QString errorLine;
    } cases[] = {
        { linkA, QStringLiteral("Failed to append server config") },
        { address(QStringLiteral("sub")), QStringLiteral("Failed to import subscription from url") },
    };
    // Both cases share one fixture and one log. The counts of 1 still hold because each case looks
    // for a different line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const ApplyKeyResult result = test::await(services().get<KeyApplication>()->apply(c.key));
        EXPECT_EQ(result, ApplyKeyResult(false, QStringLiteral("Failed to save the key.")));
        EXPECT_EQ(countLogged(c.errorLine), 1);
    }
    EXPECT_FALSE(importer->isImporting());
}

// Follows the quota from the subscription body into the traffic state, first while the background
// refresh is pending and then after it. The limit 2147483648 is 2^31, one more than a signed
// 32-bit integer can hold, so a narrower type on the way would show.
TEST_F(SubscriptionImport, ImportShowsTheNewQuotaAndRefreshesItInTheBackground)
{
    // With linkA stored beforehand, finding only linkB later proves that the import replaced the
    // list.
    storeRecord(manual({ linkA }));
    // The delay keeps the background refresh pending when the import returns.
    answer(QStringLiteral("sub"),
        { 200, subscriptionBody(future, { linkB }, R"("traffic_limit_bytes":2147483648,"traffic_used_bytes":1024)"),
            100 });

    QList<bool> importing;
    // Connected before the import starts, or the change to true would be missed.
    QObject::connect(
        importer.get(), &SubscriptionImportService::isImportingChanged, [&](bool value) { importing.append(value); });

    const SubscriptionFetchResult result = test::await(importer->importSubscription(address(QStringLiteral("sub"))));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(importing, (QList<bool> { true, false }));
    EXPECT_EQ(storedServers(), QStringList { linkB });
    // Loaded before the import returned; the forced refresh goes on by itself.
    EXPECT_EQ(traffic->state(), TrafficState(TrafficQuota(TrafficQuotaKind::limited, 1024, 2147483648), true));

    ASSERT_TRUE(test::spinUntil([this] { return !traffic->state().isRefreshing(); }));
    // One request for the import and one for the refresh that followed it.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(traffic->state(), TrafficState(TrafficQuota(TrafficQuotaKind::limited, 1024, 2147483648), false));
}

// Looks at the importer from outside while a request is open, then checks that a 404 lowers the
// flag and starts no traffic refresh.
TEST_F(SubscriptionImport, IsImportingWhileTheServiceAnswers)
{
    answer(QStringLiteral("sub"), { 404, {}, 300 });
    // A QCoro task runs as soon as it is called, up to its first suspension. Holding it without
    // awaiting lets the test look around while the delayed reply is outstanding.
    QCoro::Task<SubscriptionFetchResult> running = importer->importSubscription(address(QStringLiteral("sub")));
    ASSERT_TRUE(test::spinUntil([this] { return server.requestCount() == 1; }));
    EXPECT_TRUE(importer->isImporting());

    // Tasks can only be moved, so the running one is handed over here.
    const SubscriptionFetchResult result = test::await(std::move(running));
    EXPECT_EQ(result.status(), SubscriptionFetchStatus::notFound);
    EXPECT_FALSE(importer->isImporting());
    // Nothing was imported: the traffic block was left alone.
    EXPECT_FALSE(traffic->state().isRefreshing());
    EXPECT_EQ(server.requestCount(), 1);
}

// Called directly, the importer lets PreferenceError through, whereas KeyApplication turns the
// same failure into a message. The flag has to drop on this path as well, or the importer would
// seem busy for good.
TEST_F(KeyApplicationOverBrokenStore, ImportThatRaisesStillEndsImporting)
{
    answer(QStringLiteral("sub"), { 200, oneServer });
    QList<bool> importing;
    QObject::connect(
        importer.get(), &SubscriptionImportService::isImportingChanged, [&](bool value) { importing.append(value); });

    EXPECT_THROW(test::await(importer->importSubscription(address(QStringLiteral("sub")))), PreferenceError);
    EXPECT_EQ(importing, (QList<bool> { true, false }));
    EXPECT_FALSE(importer->isImporting());
}

// Imports linkB, adds linkA by hand, then refreshes: the catalogue goes from B to B, A and back to
// B.
TEST_F(SubscriptionImport, AServerAddedByHandStaysUntilTheSubscriptionIsRefreshed)
{
    answer(QStringLiteral("sub"), { 200, oneServer });
    ASSERT_TRUE(test::await(services().get<KeyApplication>()->apply(address(QStringLiteral("sub")))).success());
    // The import's own refresh in the background is a refresh too: it has to end first.
    settle();
    ASSERT_TRUE(test::await(services().get<KeyApplication>()->apply(linkA)).success());
    EXPECT_EQ(storedServers(), (QStringList { linkB, ServerMapper::canonical(linkA) }));
    settle();

    // Takes no address, so it relies on the one the import saved still being there after the
    // hand-made addition.
    ASSERT_TRUE(test::await(repository->refreshFromSavedUrl()).isSuccess());
    EXPECT_EQ(storedServers(), QStringList { linkB });
}

// Compares two counters, the repository's change signals and the selection's mappings, which must
// rise together.
TEST_F(SubscriptionImport, APasteOrAnImportMapsTheCatalogueOnceForEachStoredChange)
{
    // Lets work left from start-up finish before the baseline is taken, so that it is not counted
    // as part of the paste.
    settle();
    int changes = 0;
    QObject::connect(repository.get(), &SubscriptionRepository::changes, [&] { ++changes; });
    const int before = selection->catalogueMappings();

    ASSERT_TRUE(test::await(services().get<KeyApplication>()->apply(linkA)).success());
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selection->catalogueMappings() - before, 1) << "a pasted link is mapped once";

    answer(QStringLiteral("sub"), { 200, oneServer });
    ASSERT_TRUE(test::await(services().get<KeyApplication>()->apply(address(QStringLiteral("sub")))).success());
    settle();
    // The import stores the catalogue, and the quota's refresh after it may store it again: each
    // stored change is mapped once, and nothing else maps it.
    EXPECT_GE(changes, 2);
    // Neither counter is restarted after the paste, so both sides cover the paste and the import
    // together. If the import stores twice, for example, both are 3.
    EXPECT_EQ(selection->catalogueMappings() - before, changes);
    // The pasted linkA is gone again, leaving only linkB from the import.
    EXPECT_EQ(selection->state().serverCount(), 1);
}
