#pragma once

#include "app/blocs/serverselectionstate.h"
#include "app/data/server.h"
#include "app/presentation/pingstatus.h"
#include "app/presentation/serverpingstate.h"

#include <QList>
#include <QString>

namespace corvane {

// One line of the server list as the screen draws it. The list is flat: the "Fastest" row, then
// per group a header followed by its rows (or, while the catalogue loads, one placeholder block).
struct ServerListEntry
{
    enum class Kind { fastest, header, server, addKey, placeholder };

    Kind kind = Kind::server;
    // Fastest: its target, if any; server rows: the server.
    Server server;
    bool hasServer = false;
    QString category;
    bool regularGroup = false;
    // Servers in the entry's group.
    int groupSize = 0;
    PingStatus ping = PingStatus::unknown;
    bool selected = false;
    bool firstInGroup = false;
    bool lastInGroup = false;
    // Header: this group's check is running.
    bool checking = false;

    // What stays the same while the entry's data changes: the model keeps rows whose key is
    // unchanged and only repaints them.
    QString key() const;
    // Every field, and the server by every field (Server compares by id only).
    bool sameData(const ServerListEntry &other) const;
};

// A category and its servers, in the order of their first server; the regular group is always
// there, appended empty when no server carries it.
struct ServerGroup
{
    QString category;
    QList<Server> servers;
};

QList<ServerGroup> groupServers(const QList<Server> &servers);

// The list's entries for the two states.
QList<ServerListEntry> serverListEntries(const ServerSelectionState &selection, const ServerPingState &ping);

} // namespace corvane
