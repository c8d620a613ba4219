#include "app/blocs/serverselectionbloc.h"

#include "base/async.h"
#include "app/core/overloaded.h"
#include "app/data/localdatasource.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/services/logging/logservice.h"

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
    connect(repository_.get(), &SubscriptionRepository::changes, this, [this] { add(ServerSelectionLoaded {}); });
}

void ServerSelectionBloc::add(ServerSelectionEvent event)
{
    fireAndForget(handle(std::move(event)));
}

QCoro::Task<> ServerSelectionBloc::handle(ServerSelectionEvent event)
{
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
    for (const Server &server : servers)
        if (server.id() == choice)
            return server.id();
    // A choice stored before the server gained or lost its node label.
    const QString choicePrefix = choice + u'|';
    for (const Server &server : servers)
        if (server.id().startsWith(choicePrefix) || choice.startsWith(server.id() + u'|'))
            return server.id();
    // A bare host, as older versions stored it.
    for (const Server &server : servers)
        if (server.host() == choice)
            return server.id();
    return std::nullopt;
}

QCoro::Task<> ServerSelectionBloc::onCatalogStarted()
{
    const std::optional<StoredSubscription> record = co_await repository_->getCurrent();
    const bool fromSubscription = record && record->sourceUrl() && !record->sourceUrl()->isEmpty();
    // An expired subscription stays behind the key entry until the refresh has had its say.
    if (!fromSubscription || !record->isExpired())
        co_await load();
    if (fromSubscription)
        co_await refreshList();
}

QCoro::Task<> ServerSelectionBloc::onServerPicked(Server server)
{
    co_await local_->setSelectedServerHost(server.id());
    emitState(state_.copyWith({ .selectedId = server.id(), .fastestTargetId = clear }));
}

QCoro::Task<> ServerSelectionBloc::onFastestSelected()
{
    co_await local_->setSelectedServerHost(std::nullopt);
    emitState(state_.copyWith({ .selectedId = clear }));
}

QCoro::Task<> ServerSelectionBloc::onServerRemoved(QString serverId)
{
    co_await repository_->removeServer(serverId);
    co_await load();
}

QCoro::Task<> ServerSelectionBloc::onServerRestored(int index, QString configUrl)
{
    co_await repository_->insertServerAt(index, configUrl);
    co_await load();
}

QCoro::Task<> ServerSelectionBloc::onServerEdited(QString serverId, QString configUrl)
{
    co_await repository_->replaceServer(serverId, configUrl);
    co_await load();
}

QCoro::Task<> ServerSelectionBloc::load()
{
    try {
        const std::optional<StoredSubscription> record = co_await repository_->getCurrent();
        QList<Server> servers = record ? ServerMapper::fromSubscription(*record) : QList<Server>();
        const std::optional<QString> stored = co_await local_->getSelectedServerHost();

        const bool hasSourceUrl = record && record->sourceUrl() && !record->sourceUrl()->isEmpty();
        const bool expired = repository_->lastKnownExpired().value_or(false);
        const bool gated = servers.isEmpty() || (hasSourceUrl && expired);
        if (gated && !state_.isGated()) {
            logger().warning(lc::catalogueTagged, QStringLiteral("Gating start screen: servers=%1, hasSubscription=%2, "
                                            "hasSourceUrl=%3, expired=%4")
                                 .arg(servers.size())
                                 .arg(boolText(record.has_value()), boolText(hasSourceUrl), boolText(expired)));
        }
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
    emitState(state_.copyWith(
        { .servers = QList<Server>(), .isGated = true, .selectedId = clear, .status = ServerCatalogStatus::ready }));
}

QCoro::Task<> ServerSelectionBloc::refreshList()
{
    emitState(state_.copyWith({ .status = ServerCatalogStatus::loading }));
    try {
        const SubscriptionFetchResult result = co_await repository_->refreshFromSavedUrl();
        if (!result.isSuccess())
            logger().warning(lc::catalogue, QStringLiteral("Server list refresh failed: ") + result.message().value_or(QString()));
    } catch (...) {
        logger().error(
            lc::catalogue, QStringLiteral("Server list refresh failed"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    co_await load();
}

void ServerSelectionBloc::emitState(const ServerSelectionState &next)
{
    if (next == state_)
        return;
    state_ = next;
    Q_EMIT stateChanged(state_);
}

} // namespace corvane
