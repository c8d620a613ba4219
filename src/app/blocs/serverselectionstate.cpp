/*
 * Answers questions about one catalogue snapshot and builds changed copies of it. Ids are kept as
 * given even when no server carries them, so a lookup may give none, and the choice then counts as
 * "Fastest". The QML getters go through the same lookups and turn none into an invalid variant.
 */
#include "app/blocs/serverselectionstate.h"

#include <algorithm>

namespace corvane {

namespace {

// A field left out of this comparison could change without the screens being told, since the bloc
// drops a state equal to its current one.
bool sameServer(const Server &a, const Server &b)
{
    return a.id() == b.id() && a.node() == b.node() && a.countryCode() == b.countryCode() && a.name() == b.name()
        && a.category() == b.category() && a.hostView() == b.hostView() && a.configUrl() == b.configUrl();
}

} // namespace

ServerSelectionState::ServerSelectionState(QList<Server> servers, bool isGated, std::optional<QString> selectedId,
    ServerCatalogStatus status, std::optional<QString> fastestTargetId)
    : servers_(std::move(servers))
    , isGated_(isGated)
    , selectedId_(std::move(selectedId))
    , status_(status)
    , fastestTargetId_(std::move(fastestTargetId))
{ }

std::optional<Server> ServerSelectionState::findById(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Server &server : servers_)
        if (server.id() == *id)
            return server;
    return std::nullopt;
}

std::optional<Server> ServerSelectionState::selectedServer() const
{
    return findById(selectedId_);
}

std::optional<Server> ServerSelectionState::fastestTarget() const
{
    // Asks for the server, not the id: when the chosen server has left the list, the target shows
    // again.
    if (selectedServer())
        return std::nullopt;
    return findById(fastestTargetId_);
}

ServerSelectionState ServerSelectionState::copyWith(const Changes &changes) const
{
    // The two ids use applyTo() because none is a valid new value for them; value_or() would take
    // it as "keep the current one".
    return ServerSelectionState(changes.servers.value_or(servers_), changes.isGated.value_or(isGated_),
        changes.selectedId.applyTo(selectedId_), changes.status.value_or(status_),
        changes.fastestTargetId.applyTo(fastestTargetId_));
}

bool ServerSelectionState::operator==(const ServerSelectionState &other) const
{
    // The plain fields come first, so the walk through the servers is skipped when one of them
    // differs. Order counts: the same servers in another order are a change.
    return isGated_ == other.isGated_ && selectedId_ == other.selectedId_ && status_ == other.status_
        && fastestTargetId_ == other.fastestTargetId_
        && std::equal(servers_.begin(), servers_.end(), other.servers_.begin(), other.servers_.end(), sameServer);
}

QVariantList ServerSelectionState::serverValues() const
{
    QVariantList values;
    values.reserve(servers_.size());
    for (const Server &server : servers_)
        values.append(QVariant::fromValue(server));
    return values;
}

QVariant ServerSelectionState::selectedServerValue() const
{
    const auto server = selectedServer();
    return server ? QVariant::fromValue(*server) : QVariant();
}

QVariant ServerSelectionState::fastestTargetValue() const
{
    const auto server = fastestTarget();
    return server ? QVariant::fromValue(*server) : QVariant();
}

} // namespace corvane
