/*
 * Turns the catalogue state and the ping state into the flat list of entries that the list model
 * shows. serverListEntries collects the servers by category with groupServers, then writes the
 * rows out in display order, with selection, ping and group edges already worked out. Two members
 * serve ServerListModel::apply when it compares an old list with a new one: key decides whether
 * two entries are the same row, and sameData whether that row has to be repainted.
 */
#include "app/presentation/serverlist/serverlistentry.h"

#include <QHash>

namespace corvane {

QString ServerListEntry::key() const
{
    // The prefix keeps rows with the same text apart: a category "x" gives "h:x" for its header,
    // while a server with the id "x" gives "s:x".
    switch (kind) {
    case Kind::fastest:
        return QStringLiteral("f");
    case Kind::header:
        return QStringLiteral("h:") + category;
    case Kind::server:
        return QStringLiteral("s:") + server.id();
    case Kind::addKey:
        return QStringLiteral("a");
    case Kind::placeholder:
        return QStringLiteral("p:") + category;
    }
    return {};
}

bool ServerListEntry::sameData(const ServerListEntry &other) const
{
    // apply leaves a kept row untouched when this returns true, so a field missing here could
    // change without the view being told.
    return kind == other.kind && server.id() == other.server.id() && server.name() == other.server.name()
        && server.countryCode() == other.server.countryCode() && server.configUrl() == other.server.configUrl()
        && hasServer == other.hasServer && category == other.category && regularGroup == other.regularGroup
        && groupSize == other.groupSize && ping == other.ping && selected == other.selected
        && firstInGroup == other.firstInGroup && lastInGroup == other.lastInGroup && checking == other.checking;
}

QList<ServerGroup> groupServers(const QList<Server> &servers)
{
    QList<ServerGroup> groups;
    QHash<QString, qsizetype> indexOf;
    for (const Server &server : servers) {
        auto it = indexOf.constFind(server.category());
        if (it == indexOf.cend()) {
            // The size before the append is the index the new group will get. An index, unlike a
            // reference, still holds after a later append moves the groups in memory.
            it = indexOf.insert(server.category(), groups.size());
            groups.append(ServerGroup { server.category(), {} });
        }
        groups[*it].servers.append(server);
    }
    // Without this group the list would have no add-key row. An empty catalogue that is ready thus
    // gives three entries: "Fastest", the regular header and the add-key row.
    if (!indexOf.contains(Server::regularCategory))
        groups.append(ServerGroup { Server::regularCategory, {} });
    return groups;
}

QList<ServerListEntry> serverListEntries(const ServerSelectionState &selection, const ServerPingState &ping)
{
    const bool ready = selection.status() == ServerCatalogStatus::ready;
    const QList<ServerGroup> groups = groupServers(selection.servers());
    const QString selectedId = selection.selectedId().value_or(QString());
    const std::optional<QString> &checking = ping.checkingCategory();

    QList<ServerListEntry> entries;
    entries.reserve(selection.servers().size() + 2 * groups.size() + 2);
    if (ready) {
        ServerListEntry fastest;
        fastest.kind = ServerListEntry::Kind::fastest;
        const std::optional<Server> target = selection.fastestTarget();
        fastest.hasServer = target.has_value();
        if (target) {
            fastest.server = *target;
            fastest.ping = ping.statusFor(target->id());
        }
        fastest.selected = selection.isFastest();
        fastest.firstInGroup = fastest.lastInGroup = true;
        entries.append(fastest);
    }
    for (const ServerGroup &group : groups) {
        const bool regular = group.category == Server::regularCategory;
        ServerListEntry base;
        base.category = group.category;
        base.regularGroup = regular;
        base.groupSize = int(group.servers.size());

        ServerListEntry header = base;
        header.kind = ServerListEntry::Kind::header;
        header.checking = checking && *checking == group.category;
        entries.append(header);

        // Servers already known are not listed yet, though groupSize still counts them.
        if (!ready) {
            ServerListEntry block = base;
            block.kind = ServerListEntry::Kind::placeholder;
            block.firstInGroup = block.lastInGroup = true;
            entries.append(block);
            continue;
        }
        // The add-key row counts as a row of the regular group. With two servers there, rows is 3
        // and no server is last; in another group rows is 2, and the server at i = 1 closes it.
        const qsizetype rows = group.servers.size() + (regular ? 1 : 0);
        for (qsizetype i = 0; i < group.servers.size(); ++i) {
            ServerListEntry row = base;
            row.kind = ServerListEntry::Kind::server;
            row.server = group.servers[i];
            row.hasServer = true;
            row.ping = ping.statusFor(row.server.id());
            row.selected = row.server.id() == selectedId;
            row.firstInGroup = i == 0;
            row.lastInGroup = i == rows - 1;
            entries.append(row);
        }
        if (regular) {
            ServerListEntry addKey = base;
            addKey.kind = ServerListEntry::Kind::addKey;
            addKey.firstInGroup = group.servers.isEmpty();
            addKey.lastInGroup = true;
            entries.append(addKey);
        }
    }
    return entries;
}

} // namespace corvane
