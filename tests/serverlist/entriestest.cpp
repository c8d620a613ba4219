// The server list's entries derived from the two states, and the model that applies them by row.

#include "serverlisttestsupport.h"

#include "app/presentation/serverlist/serverlistentry.h"
#include "app/presentation/serverlist/serverlistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using namespace serverlisttest;
using Kind = ServerListEntry::Kind;

namespace {

// Berlin and Paris carry no category and so fall into the regular group, while Tokyo and Osaka
// share Premium. The order in which a test passes them decides which group comes first.
const Server berlin = server(QStringLiteral("b.example"), QStringLiteral("de"), QStringLiteral("Berlin"));
const Server paris = server(QStringLiteral("p.example"), QStringLiteral("fr"), QStringLiteral("Paris"));
const Server tokyo
    = server(QStringLiteral("t.example"), QStringLiteral("jp"), QStringLiteral("Tokyo"), QStringLiteral("Premium"));
const Server osaka
    = server(QStringLiteral("o.example"), QStringLiteral("jp"), QStringLiteral("Osaka"), QStringLiteral("Premium"));

ServerSelectionState ready(
    QList<Server> servers, std::optional<QString> selected = std::nullopt, std::optional<QString> target = std::nullopt)
{
    // The selected id and the Fastest target are separate inputs: a target names the server behind
    // the Fastest row without selecting it.
    return ServerSelectionState(
        std::move(servers), false, std::move(selected), ServerCatalogStatus::ready, std::move(target));
}

// "F", "H:cat", "S:name", "A", "P:cat:n" per entry: what the screen lists.
QStringList shape(const QList<ServerListEntry> &entries)
{
    // One string per entry lets a whole list be compared in a single check. Corners, selection and
    // ping are left out of it and need checks of their own. A Fastest row that has a server is
    // written with its name, so a Paris target gives "F:Paris".
    QStringList out;
    for (const ServerListEntry &e : entries) {
        switch (e.kind) {
        case Kind::fastest:
            out.append(e.hasServer ? QStringLiteral("F:") + e.server.name() : QStringLiteral("F"));
            break;
        case Kind::header:
            out.append(QStringLiteral("H:") + e.category);
            break;
        case Kind::server:
            out.append(QStringLiteral("S:") + e.server.name());
            break;
        case Kind::addKey:
            out.append(QStringLiteral("A"));
            break;
        case Kind::placeholder:
            // A placeholder stands for a whole group and carries its server count: two Premium
            // servers give "P:Premium:2", an empty regular group ends in ":0".
            out.append(QStringLiteral("P:%1:%2").arg(e.category).arg(e.groupSize));
            break;
        }
    }
    return out;
}

const QString regular = Server::regularCategory;

} // namespace

TEST(Entries, GroupsFollowTheirFirstServerAndTheRegularGroupIsAlwaysThere)
{
    struct Case
    {
        const char *what;
        ServerSelectionState state;
        QStringList expected;
    };
    // With Tokyo, Berlin, Osaka the Premium group leads because Tokyo does, and Osaka joins it
    // although Berlin stands between them. The add-key row closes the regular group even when that
    // group is empty. In the loading and initial states both the Fastest row and the add-key row
    // are absent.
    const Case cases[] = {
        { "empty and ready", ready({}), { "F", "H:" + regular, "A" } },
        { "regular first", ready({ berlin, tokyo, paris }),
            { "F", "H:" + regular, "S:Berlin", "S:Paris", "A", "H:Premium", "S:Tokyo" } },
        { "another category first", ready({ tokyo, berlin, osaka }),
            { "F", "H:Premium", "S:Tokyo", "S:Osaka", "H:" + regular, "S:Berlin", "A" } },
        { "no regular server", ready({ tokyo }), { "F", "H:Premium", "S:Tokyo", "H:" + regular, "A" } },
        { "loading",
            ServerSelectionState(
                { tokyo, berlin, osaka }, false, std::nullopt, ServerCatalogStatus::loading, std::nullopt),
            { "H:Premium", "P:Premium:2", "H:" + regular, "P:" + regular + ":1" } },
        { "initial and empty", ServerSelectionState(), { "H:" + regular, "P:" + regular + ":0" } },
        { "fastest with a target", ready({ berlin, paris }, std::nullopt, paris.id()),
            { "F:Paris", "H:" + regular, "S:Berlin", "S:Paris", "A" } },
    };
    // A mismatch does not stop the loop, so the name of the case is what tells the failures apart.
    for (const Case &c : cases)
        EXPECT_EQ(shape(serverListEntries(c.state, {})), c.expected) << c.what;
}

TEST(Entries, CornersSelectionAndPingFollowTheStates)
{
    // Berlin has answered, Tokyo has failed and Paris has no result. The second argument names the
    // category being checked at the moment.
    const ServerPingState pings(
        { { berlin.id(), PingStatus::ok }, { tokyo.id(), PingStatus::fail } }, QStringLiteral("Premium"));
    // The order is Fastest, regular header, Berlin, Paris, add key, Premium header, Tokyo, which
    // gives the indexes 0 to 6 used below.
    const auto entries = serverListEntries(ready({ berlin, tokyo, paris }, paris.id()), pings);
    // This has to stop the test, as the indexing below would run past the end of a shorter list.
    ASSERT_EQ(entries.size(), 7);
    // Fastest: not selected while a server is; no target, so unknown.
    EXPECT_FALSE(entries[0].selected);
    EXPECT_EQ(entries[0].ping, PingStatus::unknown);
    // Regular: Berlin first (top rounded), Paris between, the add-key row last.
    EXPECT_TRUE(entries[2].firstInGroup && !entries[2].lastInGroup);
    EXPECT_EQ(entries[2].ping, PingStatus::ok);
    EXPECT_TRUE(!entries[3].firstInGroup && !entries[3].lastInGroup);
    EXPECT_TRUE(entries[3].selected);
    // The add-key row takes the bottom corners of the regular group, which is why Paris, the last
    // server there, must not claim them.
    EXPECT_TRUE(entries[4].lastInGroup);
    EXPECT_FALSE(entries[1].checking);
    // The size counts servers only: Berlin and Paris, not the add-key row.
    EXPECT_EQ(entries[1].groupSize, 2);
    // Premium: its header spins, its only row is rounded at both ends.
    EXPECT_TRUE(entries[5].checking);
    EXPECT_TRUE(entries[6].firstInGroup && entries[6].lastInGroup);
    EXPECT_EQ(entries[6].ping, PingStatus::fail);
}

TEST(Model, KeepsConsistentThroughLoadsDeletesRestoresAndChecks)
{
    ServerListModel model;
    // The tester listens to the model's signals and aborts the run when they contradict its rows.
    // It is attached before the first apply so that it sees each change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Each state is applied on top of the rows the one before it left, so the order matters. Tokyo
    // is deleted and restored, rows give way to placeholders, Tokyo and Berlin return in swapped
    // order, and the list is emptied and filled again.
    const QList<ServerSelectionState> states {
        ServerSelectionState(),
        ready({ berlin, tokyo, paris, osaka }),
        ready({ berlin, paris, osaka }),
        ready({ berlin, tokyo, paris, osaka }, tokyo.id()),
        ServerSelectionState({ berlin, tokyo }, false, std::nullopt, ServerCatalogStatus::loading, std::nullopt),
        ready({ tokyo, berlin }),
        ready({}),
        ready({ osaka, paris }),
    };
    for (const ServerSelectionState &state : states) {
        const auto expected = serverListEntries(state, {});
        model.apply(expected);
        ASSERT_EQ(model.rowCount(), expected.size());
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.data(model.index(row), ServerListModel::KindRole).toInt(), int(expected[row].kind));
            // Headers and other rows without a server are compared too; the model must return for
            // them the same name as the entry's own server field.
            EXPECT_EQ(model.data(model.index(row), ServerListModel::NameRole).toString(), expected[row].server.name());
            EXPECT_EQ(
                model.data(model.index(row), ServerListModel::FirstInGroupRole).toBool(), expected[row].firstInGroup);
            EXPECT_EQ(
                model.data(model.index(row), ServerListModel::LastInGroupRole).toBool(), expected[row].lastInGroup);
        }
    }
}

TEST(Model, APingResultRepaintsOneRowAndADeleteRemovesOne)
{
    ServerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ServerSelectionState state = ready({ berlin, tokyo, paris, osaka });
    model.apply(serverListEntries(state, {}));

    // The spies are created after the first apply, so the initial filling of the model is not
    // counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.apply(serverListEntries(state, ServerPingState({ { paris.id(), PingStatus::ok } }, std::nullopt)));
    ASSERT_EQ(changed.count(), 1);
    const int parisRow = model.rowOfServer(paris.id());
    // Arguments 0 and 1 of dataChanged are the first and last changed index; both being the Paris
    // row means that nothing else is repainted.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), parisRow);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), parisRow);
    EXPECT_EQ(model.data(model.index(parisRow), ServerListModel::PingRole).toInt(), int(PingStatus::ok));
    EXPECT_EQ(reset.count() + removed.count() + inserted.count(), 0);

    // Tokyo goes: its row is removed; Osaka becomes the first (and last) of its group.
    changed.clear();
    // The row is read before the next apply, because Tokyo can no longer be looked up once it is
    // gone.
    const int tokyoRow = model.rowOfServer(tokyo.id());
    // The Paris result is passed again, otherwise its loss would count as another change.
    model.apply(serverListEntries(
        ready({ berlin, paris, osaka }), ServerPingState({ { paris.id(), PingStatus::ok } }, std::nullopt)));
    ASSERT_EQ(removed.count(), 1);
    // Arguments 1 and 2 of rowsRemoved are the first and last removed row; argument 0 is the
    // parent.
    EXPECT_EQ(removed[0][1].toInt(), tokyoRow);
    EXPECT_EQ(removed[0][2].toInt(), tokyoRow);
    EXPECT_EQ(inserted.count() + reset.count(), 0);
    // The Premium header (its group size) and Osaka (now first in its group), side by side.
    ASSERT_EQ(changed.count(), 1);
    // Rows are counted after the removal: the Premium header is at 5 and Osaka has moved from 7 to
    // 6, so one signal spans both.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), model.rowOfServer(osaka.id()) - 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), model.rowOfServer(osaka.id()));
}
