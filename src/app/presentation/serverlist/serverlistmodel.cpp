/*
 * Serves the flat entry list to QML and turns a new list into row signals. apply compares keys
 * from both ends, replaces the rows between them, repaints kept rows whose data differs, and
 * finally rebuilds the row lookup. setPing is the short path for a single ping result: it relies
 * on that lookup and changes entries in place, so it fits only while the set and order of rows
 * stay the same.
 */
#include "app/presentation/serverlist/serverlistmodel.h"

namespace corvane {

namespace {

ServerListModel::Kind kindOf(ServerListEntry::Kind kind)
{
    using Kind = ServerListModel::Kind;
    // There is no default case, so a compiler can warn when a new kind is not mapped here. The
    // return after the switch is reached only by a value outside the enumerators.
    switch (kind) {
    case ServerListEntry::Kind::fastest:
        return Kind::Fastest;
    case ServerListEntry::Kind::header:
        return Kind::Header;
    case ServerListEntry::Kind::server:
        return Kind::Server;
    case ServerListEntry::Kind::addKey:
        return Kind::AddKey;
    case ServerListEntry::Kind::placeholder:
        return Kind::Placeholder;
    }
    return Kind::Placeholder;
}

} // namespace

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

ServerListModel::Ping ServerListModel::pingOf(PingStatus status)
{
    switch (status) {
    case PingStatus::unknown:
        return Ping::Unknown;
    case PingStatus::checking:
        return Ping::Checking;
    case PingStatus::ok:
        return Ping::Ok;
    case PingStatus::fail:
        return Ping::Fail;
    }
    return Ping::Unknown;
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row lies within entries_, so at() below cannot go out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ServerListEntry &entry = entries_.at(index.row());
    switch (role) {
    case KindRole:
        return int(kindOf(entry.kind));
    case ServerIdRole:
        return entry.server.id();
    case Qt::DisplayRole:
    case NameRole:
        return entry.server.name();
    case CountryCodeRole:
        return entry.server.countryCode();
    case HasServerRole:
        return entry.hasServer;
    case CategoryRole:
        return entry.category;
    case RegularGroupRole:
        return entry.regularGroup;
    case GroupSizeRole:
        return entry.groupSize;
    case PingRole:
        return int(pingOf(entry.ping));
    case SelectedRole:
        return entry.selected;
    case FirstInGroupRole:
        return entry.firstInGroup;
    case LastInGroupRole:
        return entry.lastInGroup;
    case CheckingRole:
        return entry.checking;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {
        { KindRole, "kind" },
        { ServerIdRole, "serverId" },
        { NameRole, "name" },
        { CountryCodeRole, "countryCode" },
        { HasServerRole, "hasServer" },
        { CategoryRole, "category" },
        { RegularGroupRole, "regularGroup" },
        { GroupSizeRole, "groupSize" },
        { PingRole, "ping" },
        { SelectedRole, "selected" },
        { FirstInGroupRole, "firstInGroup" },
        { LastInGroupRole, "lastInGroup" },
        { CheckingRole, "checking" },
    };
}

// Works on keys first and data second. Say the old keys are f, h:x, s:1, a and the new ones f,
// h:x, s:1, s:2, a: prefix is 3 and suffix 1, so nothing is removed and one row is inserted at row
// 3. The other rows stay, which lets the view keep their delegates.
void ServerListModel::apply(QList<ServerListEntry> next)
{
    const qsizetype oldCount = entries_.size();
    const qsizetype newCount = next.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && entries_[prefix].key() == next[prefix].key())
        ++prefix;
    qsizetype suffix = 0;
    // The bounds leave out the rows the prefix has taken. With two identical lists of four rows
    // the prefix is 4 and the suffix stays 0; otherwise the rows would count twice and removed
    // would become negative.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && entries_[oldCount - 1 - suffix].key() == next[newCount - 1 - suffix].key())
        ++suffix;

    const qsizetype removed = oldCount - prefix - suffix;
    const qsizetype inserted = newCount - prefix - suffix;
    if (removed > 0) {
        // Qt expects the last row inclusive, hence the - 1, and the list may change only between
        // the begin and end calls.
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        entries_.remove(prefix, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        // Opens the whole gap with blank entries in one move, then fills it. The rows must be
        // complete before endInsertRows, because views may read them from there on.
        entries_.insert(prefix, inserted, ServerListEntry {});
        for (qsizetype i = prefix; i < prefix + inserted; ++i)
            entries_[i] = next[i];
        endInsertRows();
    }

    // Rows kept: repaint runs of changed ones.
    qsizetype runStart = -1;
    // Reports the open run, if there is one, with end exclusive: when rows 2 and 3 changed and row
    // 4 did not, flush(4) signals rows 2 to 3.
    const auto flush = [&](qsizetype end) {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(int(runStart)), index(int(end - 1)));
        runStart = -1;
    };
    for (qsizetype i = 0; i < newCount; ++i) {
        // Inserted rows are already announced, so they only close the run before them. After the
        // removal and insertion entries_ is as long as next, and index i means the same row in
        // both.
        if (i >= prefix && i < prefix + inserted) {
            flush(i);
            continue;
        }
        if (entries_[i].sameData(next[i])) {
            flush(i);
            continue;
        }
        entries_[i] = next[i];
        if (runStart < 0)
            runStart = i;
    }
    // Closes a run that reaches the last row, which no later row would end.
    flush(newCount);
    // Rows may have moved even where their data did not, so the lookup is rebuilt from scratch.
    indexRows();
}

void ServerListModel::indexRows()
{
    rowById_.clear();
    rowById_.reserve(entries_.size());
    fastestRow_ = -1;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        // "Fastest" carries its target's id too, so it is tracked by its own row number and
        // rowOfServer answers with the server's own row.
        if (entries_[i].kind == ServerListEntry::Kind::server)
            rowById_.insert(entries_[i].server.id(), int(i));
        else if (entries_[i].kind == ServerListEntry::Kind::fastest)
            fastestRow_ = int(i);
    }
}

// One result can touch two rows: the server's own and "Fastest" when that is its target. An id
// that is not listed gives row -1 and changes nothing, and an equal status sends no signal.
void ServerListModel::setPing(const QString &serverId, PingStatus status)
{
    const auto repaint = [&](int row) {
        if (row < 0 || entries_[row].ping == status)
            return;
        entries_[row].ping = status;
        Q_EMIT dataChanged(index(row), index(row), { PingRole });
    };
    repaint(rowById_.value(serverId, -1));
    if (fastestRow_ >= 0 && entries_[fastestRow_].hasServer && entries_[fastestRow_].server.id() == serverId)
        repaint(fastestRow_);
}

int ServerListModel::rowOfServer(const QString &serverId) const
{
    return rowById_.value(serverId, -1);
}

} // namespace corvane
