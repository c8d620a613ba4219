/*
 * Turns events into coroutines that change the stored data and then rebuild one state from it.
 * Changes to the catalogue end in load(), which reads the record, maps it, resolves the stored
 * choice and emits the result in one piece; picks and fastest targets patch the state directly.
 * Loads and refreshes raise loadGeneration_, and a load that finds a newer number after its awaits
 * drops its result. Handlers that touch members after an await hold a QPointer and check it first,
 * because the bloc may be gone by then.
 */
#include "app/blocs/serverselectionbloc.h"

#include "base/async.h"
#include "base/overloaded.h"
#include "app/data/localdatasource.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "base/logservice.h"

#include <QPointer>

namespace corvane {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<> done()
{
    co_return;
}

} // namespace

ServerSelectionBloc::ServerSelectionBloc(
    std::shared_ptr<LocalDataSource> local, std::shared_ptr<SubscriptionRepository> repository, QObject *parent)
    : QObject(parent)
    , local_(std::move(local))
    , repository_(std::move(repository))
{
    // The bloc is the context object, so the connection ends with it and a late change cannot call
    // into a destroyed bloc.
    connect(repository_.get(), &SubscriptionRepository::changes, this, [this] { add(ServerSelectionLoaded {}); });
}

void ServerSelectionBloc::add(ServerSelectionEvent event)
{
    fireAndForget(handle(std::move(event)));
}

QCoro::Task<> ServerSelectionBloc::handle(ServerSelectionEvent event)
{
    // std::visit needs the same return type from each branch, so the two that have nothing to wait
    // for change the state at once and return done().
    co_await std::visit(
        Overloaded {
            [&](const ServerCatalogStarted &) { return onCatalogStarted(); },
            [&](const ServerSelectionLoaded &) { return load(); },
            [&](const ServerPicked &picked) { return onServerPicked(picked.server); },
            [&](const FastestSelected &) { return onFastestSelected(); },
            [&](const FastestTargetResolved &resolved) {
                emitState(state_.copyWith({ .fastestTargetId = resolved.server.id() }));
                return done();
            },
            [&](const ServerRemoved &removed) { return onServerRemoved(removed.serverId); },
            [&](const ServerRestored &restored) { return onServerRestored(restored.index, restored.configUrl); },
            [&](const ServerEdited &edited) { return onServerEdited(edited.serverId, edited.configUrl); },
            [&](const ServerListRefreshRequested &) { return refreshList(); },
            [&](const ServerListExternalRefreshStarted &) {
                // Outdates a load already in flight, which would otherwise set the status back to
                // ready while the outside refresh is still running.
                ++loadGeneration_;
                emitState(state_.copyWith({ .status = ServerCatalogStatus::loading }));
                return done();
            },
        },
        event);
}

std::optional<QString> ServerSelectionBloc::resolveSelection(
    const std::optional<QString> &stored, const QList<Server> &servers)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const QString &choice = *stored;
    // Exact ids get a full pass of their own, so that a looser match earlier in the list cannot
    // win over the right server.
    for (const Server &server : servers)
        if (server.id() == choice)
            return server.id();
    // A choice stored before the server gained or lost its node label.
    // Either id may be the other plus "|label"; compared in place, as this runs for every server.
    const auto extends = [](const QString &longer, const QString &shorter) {
        // For example, "h:443|Berlin" extends "h:443": the character at index 5 is the bar and the
        // start is equal. "h:4430" does not, as index 5 holds a zero. The size test must come
        // first, since it keeps that index in range.
        return longer.size() > shorter.size() && longer[shorter.size()] == u'|' && longer.startsWith(shorter);
    };
    for (const Server &server : servers)
        if (extends(server.id(), choice) || extends(choice, server.id()))
            return server.id();
    // A bare host, as older versions stored it.
    for (const Server &server : servers)
        if (server.hostView() == choice)
            return server.id();
    // The stored text stays as it is, so the choice comes back if a later catalogue holds its
    // server again.
    return std::nullopt;
}

QCoro::Task<> ServerSelectionBloc::onCatalogStarted()
{
    // Every await below may outlive the bloc; a destroyed one ends the handler quietly.
    QPointer<ServerSelectionBloc> self(this);
    std::optional<StoredSubscription> record;
    try {
        record = co_await repository_->getCurrent();
    } catch (...) {
        // The load below runs into the same failure and leaves the empty, gated, ready state.
        logger().error(lc::catalogue, QStringLiteral("ServerSelectionBloc load failed"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    if (!self)
        co_return;
    // Only a record with a source link can be fetched again; without one, loading what is stored
    // is all there is to do.
    const bool fromSubscription = record && record->sourceUrl() && !record->sourceUrl()->isEmpty();
    // An expired subscription stays behind the key entry until the refresh has had its say.
    if (!fromSubscription || !record->isExpired()) {
        co_await load();
        if (!self)
            co_return;
    }
    // refreshList() ends with a load of its own, so the catalogue also appears when the load above
    // was skipped.
    if (fromSubscription)
        co_await refreshList();
}

QCoro::Task<> ServerSelectionBloc::onServerPicked(Server server)
{
    QPointer<ServerSelectionBloc> self(this);
    // Written before it is shown: a load that starts after the emission reads the same choice, and
    // a write that throws leaves the state alone.
    co_await local_->setSelectedServerHost(server.id());
    if (self)
        emitState(state_.copyWith({ .selectedId = server.id(), .fastestTargetId = clear }));
}

QCoro::Task<> ServerSelectionBloc::onFastestSelected()
{
    QPointer<ServerSelectionBloc> self(this);
    co_await local_->setSelectedServerHost(std::nullopt);
    if (self)
        emitState(state_.copyWith({ .selectedId = clear }));
}

QCoro::Task<> ServerSelectionBloc::onServerRemoved(QString serverId)
{
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<int> removing = removeServer(std::move(serverId));
    // The position is dropped here; a caller that wants to undo the removal awaits removeServer()
    // itself.
    co_await std::move(removing);
}

QCoro::Task<int> ServerSelectionBloc::removeServer(QString serverId)
{
    QPointer<ServerSelectionBloc> self(this);
    const int index = co_await repository_->removeServer(serverId);
    if (self)
        co_await load();
    // The position is local to the coroutine, so it can be returned even when the bloc has gone
    // meanwhile.
    co_return index;
}

QCoro::Task<> ServerSelectionBloc::onServerRestored(int index, QString configUrl)
{
    QPointer<ServerSelectionBloc> self(this);
    co_await repository_->insertServerAt(index, configUrl);
    if (self)
        co_await load();
}

QCoro::Task<> ServerSelectionBloc::onServerEdited(QString serverId, QString configUrl)
{
    QPointer<ServerSelectionBloc> self(this);
    co_await repository_->replaceServer(serverId, configUrl);
    if (self)
        co_await load();
}

QCoro::Task<> ServerSelectionBloc::load()
{
    QPointer<ServerSelectionBloc> self(this);
    // With loads numbered 4 and 5 under way, number 4 finds 5 at the check below and returns
    // without emitting, whichever of them ends first.
    const quint64 generation = ++loadGeneration_;
    try {
        const std::optional<StoredSubscription> record = co_await repository_->getCurrent();
        if (!self)
            co_return;
        QList<Server> servers;
        ++catalogueMappings_;
        if (record) {
            // Mapping a large catalogue takes a while: off the UI thread, so the window keeps drawing.
            // A named task: g++ 12 destroys temporaries of a co_await expression twice.
            QCoro::Task<QList<Server>> mapping = ServerMapper::fromSubscriptionLater(*record);
            servers = co_await std::move(mapping);
            if (!self)
                co_return;
        }
        const std::optional<QString> stored = co_await local_->getSelectedServerHost();
        if (!self)
            co_return;

        // Checked after the last await: nothing from here to the emission suspends, so no newer
        // load can start in between.
        if (generation != loadGeneration_)
            co_return;
        const bool hasSourceUrl = record && record->sourceUrl() && !record->sourceUrl()->isEmpty();
        const bool expired = repository_->lastKnownExpired().value_or(false);
        // An empty list gates whatever the expiry says. Expiry counts only with a source link:
        // three servers from an expired subscription are gated, the same three without a link are
        // not. An unknown expiry counts as not expired.
        const bool gated = servers.isEmpty() || (hasSourceUrl && expired);
        // Logged only on the step from open to gated, so repeated loads of a gated catalogue stay
        // quiet. The state begins gated, so a first load that finds no servers logs nothing here.
        if (gated && !state_.isGated()) {
            logger().warning(lc::catalogueTagged, QStringLiteral("Gating start screen: servers=%1, hasSubscription=%2, "
                                            "hasSourceUrl=%3, expired=%4")
                                 .arg(servers.size())
                                 .arg(boolText(record.has_value()), boolText(hasSourceUrl), boolText(expired)));
        }
        // Must come before the list is moved into the new state, or the search could run over an
        // emptied list.
        std::optional<QString> selectedId = resolveSelection(stored, servers);
        emitState(state_.copyWith({ .servers = std::move(servers),
            .isGated = gated,
            .selectedId = std::move(selectedId),
            .status = ServerCatalogStatus::ready }));
        co_return;
    } catch (...) {
        logger().error(lc::catalogue, QStringLiteral("ServerSelectionBloc load failed"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    // A failed load that has been overtaken must not blank what a newer one shows.
    if (!self || generation != loadGeneration_)
        co_return;
    // The status still becomes ready, so the screens do not stay in loading. Only the state is
    // emptied; the stored choice is not touched, and a later load can bring it back.
    emitState(state_.copyWith(
        { .servers = QList<Server>(), .isGated = true, .selectedId = clear, .status = ServerCatalogStatus::ready }));
}

QCoro::Task<> ServerSelectionBloc::refreshList()
{
    QPointer<ServerSelectionBloc> self(this);
    ++loadGeneration_;
    emitState(state_.copyWith({ .status = ServerCatalogStatus::loading }));
    try {
        const SubscriptionFetchResult result = co_await repository_->refreshFromSavedUrl();
        if (!self)
            co_return;
        if (!result.isSuccess())
            logger().warning(lc::catalogue, QStringLiteral("Server list refresh failed: ") + result.message().value_or(QString()));
    } catch (...) {
        logger().error(
            lc::catalogue, QStringLiteral("Server list refresh failed"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    // Runs after a failed fetch too: load() shows what is stored and ends the loading status set
    // above.
    if (self)
        co_await load();
}

void ServerSelectionBloc::emitState(const ServerSelectionState &next)
{
    // A reload that finds nothing new ends here without a signal.
    if (next == state_)
        return;
    state_ = next;
    Q_EMIT stateChanged(state_);
}

} // namespace corvane
