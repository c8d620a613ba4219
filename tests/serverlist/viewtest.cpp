// The server list's view object over the real selection bloc, ping cubit and VPN state: what it
// shows, the rows it repaints, and the messages its actions leave.

#include "serverlisttestsupport.h"

#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/presentation/serverlist/serverlistview.h"
#include "app/presentation/viewbridge.h"
#include "app/data/servermapper.h"
#include "support/eventloop.h"

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using namespace serverlisttest;

namespace {

// Each test gets a fresh catalogue c, which holds the bloc, the cubit, the VPN state, the
// navigator and the probes, and builds its view over those same objects. The usual course is to
// store links, act through the view, spin the event loop until the state has changed, and then
// read c.messages or c.actionMessages for what the user was told.
class View : public ::testing::Test
{
protected:
    // The expected messages are English literals. The language scope is one object for the whole
    // process, so the destructor puts it back to system for whatever runs next.
    View() { AppLanguageScope::instance().setCurrent(AppLanguage::english); }
    ~View() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }

    std::unique_ptr<ServerListView> makeView()
    {
        return std::make_unique<ServerListView>(c.selection, c.ping, c.vpn, c.navigator);
    }
    // Reads the bloc's state, so it gives the hosts of parsed servers in list order, not the raw
    // stored links. A test that cares about the raw links has to ask the repository.
    QStringList storedHosts() const
    {
        QStringList hosts;
        for (const Server &s : c.selection->state().servers())
            hosts.append(s.host());
        return hosts;
    }

    Catalogue c;
    // Three links of one category, in the order the tests expect to find them in the list and in
    // the probe requests.
    const QStringList premium { link(QStringLiteral("a.example"), QStringLiteral("nl"), QStringLiteral("Amsterdam"),
                                    QStringLiteral("Premium")),
        link(QStringLiteral("b.example"), QStringLiteral("de"), QStringLiteral("Berlin"), QStringLiteral("Premium")),
        link(QStringLiteral("c.example"), QStringLiteral("fr"), QStringLiteral("Paris"), QStringLiteral("Premium")) };
};

} // namespace

TEST_F(View, APingResultRepaintsOnlyThatServersRow)
{
    // The regular server is there to show that a check of Premium leaves the other group alone.
    c.store(premium + QStringList { link(QStringLiteral("r.example")) });
    c.probes->dead.insert(QStringLiteral("b.example"));
    auto view = makeView();
    // The tester checks the model's consistency on its signals for the rest of the test, and Fatal
    // aborts at the first breach.
    QAbstractItemModelTester tester(view->entries(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(view->status(), ServerListView::Status::Ready);

    // The spies are attached after the catalogue is stored, so the rows inserted by the load are
    // not counted.
    QSignalSpy changed(view->entries(), &QAbstractItemModel::dataChanged);
    QSignalSpy structure(view->entries(), &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(view->entries(), &QAbstractItemModel::modelReset);
    QObject page;
    // Holding the probes keeps the check running long enough to see checking() and the category.
    // They must be released before the wait below, or it would time out.
    c.probes->held = true;
    ASSERT_TRUE(view->checkGroup(QStringLiteral("Premium"), &page));
    EXPECT_TRUE(view->checking());
    EXPECT_EQ(view->checkingCategory(), QStringLiteral("Premium"));
    c.probes->held = false;
    ASSERT_TRUE(test::spinUntil([&] { return !view->checking(); }));

    const int headerRow = 1;
    const int berlinRow = view->entries()->rowOfServer(server(QStringLiteral("b.example")).id());
    QSet<int> rows;
    // A row may change more than once, for instance when its check starts and again when the
    // result comes. The set drops such repeats, so only which rows changed is compared: 1 for the
    // header and 2 to 4 for the servers.
    for (const QList<QVariant> &signal : changed) {
        const int top = signal[0].value<QModelIndex>().row();
        EXPECT_EQ(top, signal[1].value<QModelIndex>().row()) << "one row per change";
        rows.insert(top);
    }
    // The header (its spinner) and the three servers; nothing of the regular group.
    EXPECT_EQ(rows, (QSet<int> { headerRow, headerRow + 1, headerRow + 2, headerRow + 3 }));
    // Neither signal may fire: a ping result changes data in place, and a layout change or reset
    // would make the list rebuild rows that did not change.
    EXPECT_EQ(structure.count() + reset.count(), 0);
    EXPECT_EQ(view->entries()->data(view->entries()->index(berlinRow), ServerListModel::PingRole).toInt(),
        int(ServerListModel::Ping::Fail));
    EXPECT_EQ(c.messages.last(), QStringLiteral("2 of 3 available"));
    // The dead server is asked too, in stored order, while r.example is not asked at all.
    EXPECT_EQ(c.probes->asked, (QStringList { "a.example", "b.example", "c.example" }));
}

TEST_F(View, OneCheckAtATimeAndNoneForAnEmptyGroupOrWithTheVpnOn)
{
    c.store(premium);
    auto view = makeView();
    // With the probes held, the first check is still running when the second is tried, which is
    // what makes the second one fail.
    c.probes->held = true;
    EXPECT_FALSE(view->checkGroup(Server::regularCategory));
    ASSERT_TRUE(view->checkGroup(QStringLiteral("Premium")));
    EXPECT_FALSE(view->checkGroup(QStringLiteral("Premium")));
    c.probes->held = false;
    ASSERT_TRUE(test::spinUntil([&] { return !view->checking(); }));
    // Without a page to report to, the check still reports (no page was given).
    EXPECT_EQ(c.messages.last(), QStringLiteral("3 of 3 available"));

    // Cleared so that an empty list further down proves the refused check sent no probe.
    c.probes->asked.clear();
    c.connectVpn();
    ASSERT_TRUE(view->vpnConnected());
    // The refusal hides the message on show exactly once, so its own text need not queue behind an
    // older one. A picked server's message, by contrast, hides nothing.
    const int hiddenBefore = c.hidden;
    EXPECT_FALSE(view->checkGroup(QStringLiteral("Premium")));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Turn the VPN off to check ping"));
    EXPECT_EQ(c.hidden, hiddenBefore + 1);
    EXPECT_TRUE(c.probes->asked.isEmpty());
    EXPECT_FALSE(view->checking());
}

TEST_F(View, AResultIsReportedOnlyWhileThePageThatAskedExists)
{
    c.store(premium);
    auto view = makeView();
    auto page = std::make_unique<QObject>();
    c.probes->held = true;
    ASSERT_TRUE(view->checkGroup(QStringLiteral("Premium"), page.get()));
    // The page has to go while the probes are still held. The check then runs to its end as usual,
    // but its result has no one left to be reported to.
    page.reset();
    c.probes->held = false;
    ASSERT_TRUE(test::spinUntil([&] { return !view->checking(); }));
    EXPECT_TRUE(c.messages.isEmpty());
}

TEST_F(View, PickingSaysWhetherTheVpnMustRestart)
{
    c.store(premium);
    auto view = makeView();
    const QString berlin = server(QStringLiteral("b.example")).id();
    view->pick(berlin);
    // The message is read straight after this wait, so it has to be out by the time the selection
    // change can be seen.
    ASSERT_TRUE(test::spinUntil([&] { return c.selection->state().selectedId() == berlin; }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Configuration applied"));
    EXPECT_EQ(c.hidden, 0) << "it waits behind the message shown";

    c.connectVpn();
    view->pickFastest();
    ASSERT_TRUE(test::spinUntil([&] { return c.selection->state().isFastest(); }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Restart the VPN to apply the configuration"));
    // Choosing the fastest server names no particular one, so there is no current server until a
    // target is resolved.
    EXPECT_FALSE(view->current()->hasServer());
}

TEST_F(View, DeleteThenUndoPutsTheServerBackWhereItWas)
{
    c.store(premium);
    auto view = makeView();
    const QString berlin = server(QStringLiteral("b.example")).id();
    view->remove(berlin);
    // The text is looked up under the id of the last action message. Before the removal is done
    // there is no such entry, and the lookup gives an empty string, so the wait goes on.
    ASSERT_TRUE(test::spinUntil([&] { return c.actionMessages.value(c.lastActionId) == QStringLiteral("Server deleted"); }));
    EXPECT_EQ(storedHosts(), (QStringList { "a.example", "c.example" }));
    EXPECT_EQ(view->entries()->rowOfServer(berlin), -1);

    c.navigator->messageActionPressed(c.lastActionId);
    ASSERT_TRUE(test::spinUntil([&] {
        return storedHosts() == QStringList { "a.example", "b.example", "c.example" };
    }));
    // Pressed twice: restored once.
    c.navigator->messageActionPressed(c.lastActionId);
    // There is no event to wait for when nothing should happen, so a second restore is given 100
    // ms to show itself.
    test::spinFor(100);
    EXPECT_EQ(storedHosts(), (QStringList { "a.example", "b.example", "c.example" }));
}

// One case of the undo test. The index in deleted counts all stored links, the skipped ones
// included, and must point at one that parses, because the test dereferences the parsed result.
struct StoredAhead
{
    const char *name;
    QStringList links;
    // Which of them is deleted.
    int deleted;
};

// The list leaves out links that do not parse and links stored twice, so a server's row is not
// its place among the stored links; the undo must use the stored one.
TEST_F(View, UndoRestoresTheStoredOrderWhenTheListSkipsLinksAheadOfTheServer)
{
    const QString a = link(QStringLiteral("a.example"), QStringLiteral("nl"), QStringLiteral("Amsterdam"));
    const QString b = link(QStringLiteral("b.example"));
    const QString p = link(QStringLiteral("c.example"), QStringLiteral("fr"), QStringLiteral("Paris"));
    const QString broken = QStringLiteral("vless://broken");
    // In the first case b is stored at 2 but is second in the list, at 1. Putting it back at 1
    // would give broken, b, a, p instead of broken, a, b, p. In the last case both places are 0,
    // so it checks the plain path.
    const StoredAhead cases[] = {
        { "a broken link ahead", { broken, a, b, p }, 2 },
        { "two broken links ahead", { QStringLiteral("ss://broken"), a, QStringLiteral("trojan://"), b, p }, 3 },
        { "the same link twice ahead", { a, a, b, p }, 2 },
        { "the last, after a broken one", { a, broken, p }, 2 },
        { "the first of all", { a, b, p }, 0 },
    };
    // Asks the repository, where broken and repeated links are still visible.
    const auto stored = [&] { return test::await(c.repository->getCurrent())->servers(); };
    for (const StoredAhead &t : cases) {
        SCOPED_TRACE(t.name);
        c.store(t.links);
        auto view = makeView();
        // The catalogue is shared by all the cases and its action messages pile up, so each case
        // waits for one more than it found.
        const int offers = c.actionMessages.size();
        view->remove(ServerMapper::fromConfigUrl(t.links[t.deleted])->id());
        QStringList without = t.links;
        without.removeAt(t.deleted);
        ASSERT_TRUE(test::spinUntil([&] { return c.actionMessages.size() == offers + 1 && stored() == without; }));

        c.navigator->messageActionPressed(c.lastActionId);
        // Waits for the number of links only. If the order is wrong, the comparison below then
        // prints both lists instead of the wait simply timing out.
        ASSERT_TRUE(test::spinUntil([&] { return stored().size() == t.links.size(); }));
        EXPECT_EQ(stored(), t.links);
    }
}

TEST_F(View, NoUndoIsOfferedOnAPageTheUserHasLeft)
{
    c.store(premium);
    auto view = makeView();
    view->remove(server(QStringLiteral("b.example")).id());
    // Back home before the removal has been stored.
    c.navigator->pageChanged();
    // Leaving the page cancels the offer, not the removal, which still goes through.
    ASSERT_TRUE(test::spinUntil([&] { return storedHosts() == QStringList { "a.example", "c.example" }; }));
    test::spinFor(100);
    EXPECT_TRUE(c.actionMessages.isEmpty());
    EXPECT_EQ(c.navigator->shownMessageId(), 0);
}

TEST_F(View, AnInvalidEditChangesNothingAndAValidOneRenames)
{
    c.store(premium);
    auto view = makeView();
    const QString berlin = server(QStringLiteral("b.example")).id();
    EXPECT_FALSE(view->edit(berlin, QStringLiteral("Mine"), QStringLiteral("vless://broken")));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Server not saved: invalid configuration."));
    // Gives a change that was wrongly let through time to reach the state before the name is read.
    test::spinFor(50);
    EXPECT_EQ(view->serverName(berlin), QStringLiteral("Berlin"));

    // The spaces round the name and the space and newline round the link must be trimmed, as
    // pasted text often carries them.
    EXPECT_TRUE(view->edit(
        berlin, QStringLiteral("  Mine  "), QStringLiteral("  ") + view->readableLink(berlin) + QStringLiteral("\n")));
    ASSERT_TRUE(test::spinUntil([&] { return view->serverName(berlin) == QStringLiteral("Mine"); }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Configuration saved"));
    EXPECT_EQ(storedHosts(), (QStringList { "a.example", "b.example", "c.example" }));
}

TEST_F(View, RefreshIsIgnoredWhileTheCatalogueLoads)
{
    c.store(premium);
    auto view = makeView();
    test::await(c.selection->handle(ServerListExternalRefreshStarted {}));
    ASSERT_EQ(view->status(), ServerListView::Status::Loading);
    // Fills the ping results through the cubit directly. Without them the checks below could not
    // tell an ignored refresh from one that cleared the results.
    test::await(c.ping->checkCategory(QStringLiteral("Premium"), c.selection->state().servers()));
    ASSERT_FALSE(c.ping->state().byId().isEmpty());
    EXPECT_FALSE(view->refresh());
    EXPECT_FALSE(c.ping->state().byId().isEmpty()) << "the results were not reset";

    // Ends the loading state, after which the same call is accepted and has cleared the results by
    // the time it returns.
    test::await(c.selection->handle(ServerSelectionLoaded {}));
    EXPECT_TRUE(view->refresh());
    EXPECT_TRUE(c.ping->state().byId().isEmpty());
}

// The home page picks its screen from status, gate and count together: a signal seen while
// another of them still held its old value would build the wrong screen for a moment.
TEST_F(View, EachSignalOfALoadSeesTheWholeNewState)
{
    auto view = makeView();
    ASSERT_EQ(view->status(), ServerListView::Status::Initial);
    ASSERT_TRUE(view->isGated());
    QList<std::tuple<ServerListView::Status, bool, int>> seen;
    // Takes all three values whichever signal fired, so a signal sent halfway through an update is
    // caught with a stale value in its snapshot.
    const auto look = [&] { seen.append({ view->status(), view->isGated(), view->serverCount() }); };
    QObject::connect(view.get(), &ServerListView::statusChanged, look);
    QObject::connect(view.get(), &ServerListView::isGatedChanged, look);
    QObject::connect(view.get(), &ServerListView::serverCountChanged, look);

    c.store(premium);
    const std::tuple<ServerListView::Status, bool, int> loaded { ServerListView::Status::Ready, false, 3 };
    ASSERT_EQ(std::make_tuple(view->status(), view->isGated(), view->serverCount()), loaded);
    // With no signals recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(seen.isEmpty());
    for (const auto &state : seen)
        EXPECT_EQ(state, loaded);
}

TEST_F(View, TheCurrentServerFollowsSelectionAndPing)
{
    c.store(premium);
    auto view = makeView();
    CurrentServer *current = view->current();
    EXPECT_FALSE(current->hasServer());
    EXPECT_FALSE(current->fastestCaption());

    const Server paris
        = server(QStringLiteral("c.example"), QStringLiteral("fr"), QStringLiteral("Paris"), QStringLiteral("Premium"));
    QSignalSpy changed(current, &CurrentServer::changed);
    // The selection stays on fastest while the resolved server supplies the name and country,
    // hence the caption beside a real server.
    test::await(c.selection->handle(FastestTargetResolved { paris }));
    EXPECT_TRUE(current->fastestCaption());
    EXPECT_EQ(current->name(), QStringLiteral("Paris"));
    EXPECT_EQ(current->countryCode(), QStringLiteral("fr"));

    // Only Paris is checked, so Amsterdam has no result when it is picked below and shows Unknown,
    // not the ping of the server before it.
    test::await(c.ping->checkCategory(QStringLiteral("Premium"), { paris }));
    EXPECT_EQ(current->ping(), ServerListModel::Ping::Ok);

    test::await(c.selection->handle(ServerPicked { server(QStringLiteral("a.example")) }));
    EXPECT_FALSE(current->fastestCaption());
    EXPECT_EQ(current->name(), QStringLiteral("Amsterdam"));
    EXPECT_EQ(current->ping(), ServerListModel::Ping::Unknown);
    // One change each for the resolved target, the ping and the pick. More are allowed, as one
    // step may signal twice.
    EXPECT_GE(changed.count(), 3);
}

TEST(ViewWithoutServices, AViewReachedBeforeStartUpIsInertAndTheRootHearsOfIt)
{
    // Both the registry and the health flag are process-wide. They are reset first so that
    // create() finds no services and broken() can only come from this view.
    services().resetForTests();
    ViewHealth::instance()->reset();
    QQmlEngine engine;
    std::unique_ptr<ServerListView> view(ServerListView::create(&engine, &engine));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(ViewHealth::instance()->broken());
    EXPECT_EQ(view->status(), ServerListView::Status::Initial);
    EXPECT_TRUE(view->isGated());
    // None of these calls may crash without services behind them, and those that return a result
    // must report that nothing was started.
    view->start();
    view->pick(QStringLiteral("x"));
    EXPECT_FALSE(view->checkGroup(Server::regularCategory));
    EXPECT_FALSE(view->refresh());
    ViewHealth::instance()->reset();
}
