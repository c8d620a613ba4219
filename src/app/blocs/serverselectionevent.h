#pragma once

#include "app/data/server.h"

#include <QString>

#include <variant>

namespace corvane {

// The ten things that can happen to the server selection state.

// The root gate has started: load, and refresh when the catalogue comes from a subscription.
struct ServerCatalogStarted
{
};
// Read the catalogue and the stored choice again.
struct ServerSelectionLoaded
{
};
struct ServerPicked
{
    Server server;
};
struct FastestSelected
{
};
// Where "Fastest" went for the last connect.
struct FastestTargetResolved
{
    Server server;
};
struct ServerRemoved
{
    QString serverId;
};
// Undo of a delete: the link goes back to its old position.
struct ServerRestored
{
    int index = -1;
    QString configUrl;
};
struct ServerEdited
{
    QString serverId;
    QString configUrl;
};
struct ServerListRefreshRequested
{
};
// The tunnel service refreshes the list itself while it resolves "Fastest".
struct ServerListExternalRefreshStarted
{
};

using ServerSelectionEvent
    = std::variant<ServerCatalogStarted, ServerSelectionLoaded, ServerPicked, FastestSelected, FastestTargetResolved,
        ServerRemoved, ServerRestored, ServerEdited, ServerListRefreshRequested, ServerListExternalRefreshStarted>;

} // namespace corvane
