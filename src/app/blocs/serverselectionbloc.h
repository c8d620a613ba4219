#pragma once

#include "app/blocs/serverselectionevent.h"
#include "app/blocs/serverselectionstate.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

class LocalDataSource;
class SubscriptionRepository;

// Holds the one ServerSelectionState: the catalogue, the user's choice, and whether the start
// screen asks for a key. Handlers that wait for storage or the network do not hold back other
// events, so two loads may overlap; the later emission wins. Reloads on every notification of
// the repository. Screens see it through ServerListView.
class ServerSelectionBloc : public QObject
{
    Q_OBJECT
    Q_PROPERTY(corvane::ServerSelectionState state READ state NOTIFY stateChanged)

public:
    ServerSelectionBloc(std::shared_ptr<LocalDataSource> local, std::shared_ptr<SubscriptionRepository> repository,
        QObject *parent = nullptr);

    const ServerSelectionState &state() const { return state_; }

    // Starts the event's handler and returns; its failures go to the uncaught-error handler.
    void add(ServerSelectionEvent event);
    // The same, for callers that want to wait until the handler has finished.
    QCoro::Task<> handle(ServerSelectionEvent event);
    // ServerRemoved, giving the position the server's link had in the stored catalogue (-1 when
    // it was not there): the index ServerRestored takes to put it back. Unparsable and repeated
    // links count, so it is not the server's row in the list.
    QCoro::Task<int> removeServer(QString serverId);

    // The choice stored as S resolved against the catalogue: the server with that id; else
    // the first whose id extends S by a node label or that S extends by one; else the first with
    // that host. Gives that server's current id, or none ("Fastest").
    static std::optional<QString> resolveSelection(const std::optional<QString> &stored, const QList<Server> &servers);

    // How many times the stored catalogue has been mapped into servers (each costs a read of the
    // whole record): a change is mapped once.
    int catalogueMappings() const { return catalogueMappings_; }

Q_SIGNALS:
    void stateChanged(const corvane::ServerSelectionState &state);

private:
    QCoro::Task<> onCatalogStarted();
    QCoro::Task<> onServerPicked(Server server);
    QCoro::Task<> onFastestSelected();
    QCoro::Task<> onServerRemoved(QString serverId);
    QCoro::Task<> onServerRestored(int index, QString configUrl);
    QCoro::Task<> onServerEdited(QString serverId, QString configUrl);
    QCoro::Task<> load();
    QCoro::Task<> refreshList();
    void emitState(const ServerSelectionState &next);

    std::shared_ptr<LocalDataSource> local_;
    std::shared_ptr<SubscriptionRepository> repository_;
    ServerSelectionState state_;
    // Loads overlap (a save, a removal, the fastest-server refresh): only the newest may set the
    // state, or an older one that ends late undoes what came after it.
    quint64 loadGeneration_ = 0;
    int catalogueMappings_ = 0;
};

} // namespace corvane
