/*
 * Turns the states of the selection bloc and the ping cubit into the list model, the current
 * server and the properties that screens bind to, and turns user actions into bloc events, cubit
 * calls and messages. A change in either state leads to refreshFromStates, which compares it with
 * what was shown last and then repaints single rows or applies a whole new list. Actions leave the
 * model alone; their effect comes back as a state change. Group checks and deletions are
 * coroutines that may outlast the view, so they hold the services they need or test that the view
 * still exists.
 */
#include "app/presentation/serverlist/serverlistview.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/data/configlink.h"
#include "app/data/servermapper.h"
#include "app/presentation/serverpingcubit.h"
#include "app/presentation/viewbridge.h"
#include "app/services/navigation/appnavigator.h"

#include <QQmlEngine>

namespace corvane {

namespace {

ServerListView::Status statusOf(ServerCatalogStatus status)
{
    switch (status) {
    case ServerCatalogStatus::initial:
        return ServerListView::Status::Initial;
    case ServerCatalogStatus::loading:
        return ServerListView::Status::Loading;
    case ServerCatalogStatus::ready:
        return ServerListView::Status::Ready;
    }
    return ServerListView::Status::Initial;
}

} // namespace

ServerListView::ServerListView(std::shared_ptr<ServerSelectionBloc> selection, std::shared_ptr<ServerPingCubit> ping,
    std::shared_ptr<VpnBloc> vpn, std::shared_ptr<AppNavigator> navigator, QObject *parent)
    : QObject(parent)
    , selection_(std::move(selection))
    , ping_(std::move(ping))
    , vpn_(std::move(vpn))
    , navigator_(std::move(navigator))
{
    if (selection_)
        connect(selection_.get(), &ServerSelectionBloc::stateChanged, this, &ServerListView::refreshFromStates);
    if (ping_)
        connect(ping_.get(), &ServerPingCubit::stateChanged, this, &ServerListView::refreshFromStates);
    if (vpn_) {
        // Taken now, since the handler below runs only at the next signal. It passes on just the
        // crossings between connected and not connected.
        vpnConnected_ = vpn_->state().isConnected();
        connect(vpn_.get(), &VpnBloc::stateChanged, this, [this](const VpnState &state) {
            if (state.isConnected() == vpnConnected_)
                return;
            vpnConnected_ = state.isConnected();
            Q_EMIT vpnConnectedChanged();
        });
    }
    // Fills the model and properties from the present states. With nothing shown yet, this takes
    // the full-list path.
    refreshFromStates();
}

ServerListView::~ServerListView() = default;

ServerListView *ServerListView::create(QQmlEngine *, QJSEngine *)
{
    // One view per engine; the engine owns it.
    return new ServerListView(serviceForView<ServerSelectionBloc>("ServerListView"),
        serviceForView<ServerPingCubit>("ServerListView"), serviceForView<VpnBloc>("ServerListView"),
        serviceForView<AppNavigator>("ServerListView"));
}

bool ServerListView::vpnConnected() const
{
    return vpnConnected_;
}

void ServerListView::refreshFromStates()
{
    const ServerSelectionState selection = selection_ ? selection_->state() : ServerSelectionState();
    const ServerPingState pings = ping_ ? ping_->state() : ServerPingState();

    // Equal selections are not enough for the short path: the checking category decides which
    // group's header shows a running check, and setPing changes only server statuses.
    if (shownSelection_ && *shownSelection_ == selection
        && shownPings_.checkingCategory() == pings.checkingCategory()) {
        // Only results changed (a check running): repaint their rows.
        const auto &before = shownPings_.byId();
        const auto &after = pings.byId();
        // An id missing from the old map counts as unknown: with {a: ok} before and {a: ok, b:
        // checking} after, only b is set.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key(), PingStatus::unknown) != it.value())
                model_.setPing(it.key(), it.value());
        // Ids that left the map, as after forget(), fall back to unknown: {a: ok, b: fail} before
        // and {a: ok} after resets b alone.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()) && it.value() != PingStatus::unknown)
                model_.setPing(it.key(), PingStatus::unknown);
    } else {
        model_.apply(serverListEntries(selection, pings));
    }
    shownSelection_ = selection;
    shownPings_ = pings;
    current_.update(selection, pings);

    const Status status = statusOf(selection.status());
    const bool checking = pings.checkingCategory().has_value();
    const QString category = pings.checkingCategory().value_or(QString());
    // Compared while the members still hold the old values. Going straight from one category to
    // another leaves checking true, so the category is compared as well.
    const bool statusMoved = status != status_;
    const bool gateMoved = selection.isGated() != isGated_;
    const bool countMoved = int(selection.servers().size()) != serverCount_;
    const bool checkMoved = checking != checking_ || category != checkingCategory_;
    // Every property holds its new value before the first signal: the home page picks its screen
    // from status and gate together, and a ready status seen beside the old gate would build the
    // key-entry screen for a moment on a start with stored servers.
    status_ = status;
    isGated_ = selection.isGated();
    serverCount_ = int(selection.servers().size());
    checking_ = checking;
    checkingCategory_ = category;
    if (statusMoved)
        Q_EMIT statusChanged();
    if (gateMoved)
        Q_EMIT isGatedChanged();
    if (countMoved)
        Q_EMIT serverCountChanged();
    if (checkMoved)
        Q_EMIT checkingChanged();
}

// Returns a copy, which stays usable after the bloc's state moves on. A null bloc finds nothing,
// so a caller that got a server can use selection_ without testing it again.
std::optional<Server> ServerListView::findServer(const QString &serverId) const
{
    if (!selection_)
        return std::nullopt;
    for (const Server &server : selection_->state().servers())
        if (server.id() == serverId)
            return server;
    return std::nullopt;
}

void ServerListView::replaceMessage(const QString &text)
{
    if (!navigator_)
        return;
    navigator_->hideCurrentMessage();
    navigator_->showMessage(text);
}

void ServerListView::start()
{
    if (selection_)
        selection_->add(ServerCatalogStarted {});
}

void ServerListView::pick(const QString &serverId)
{
    const std::optional<Server> server = findServer(serverId);
    if (!server)
        return;
    const bool wasConnected = vpnConnected();
    selection_->add(ServerPicked { *server });
    showConfigApplySnackBar(wasConnected);
}

void ServerListView::pickFastest()
{
    if (!selection_)
        return;
    const bool wasConnected = vpnConnected();
    selection_->add(FastestSelected {});
    showConfigApplySnackBar(wasConnected);
}

void ServerListView::showConfigApplySnackBar(bool vpnWasConnected)
{
    if (navigator_)
        navigator_->showMessage(vpnWasConnected ? S::restartVpnToApply() : S::configApplied());
}

bool ServerListView::checkGroup(const QString &category, QObject *page)
{
    if (!ping_ || !selection_ || ping_->state().checkingCategory())
        return false;
    QList<Server> servers;
    // Derived anew from the bloc's state, not from the model's rows. A category that no group
    // carries leaves the list empty and is refused below.
    for (const ServerGroup &group : groupServers(selection_->state().servers()))
        if (group.category == category)
            servers = group.servers;
    if (servers.isEmpty())
        return false;
    // Tested last, so the hint to turn the VPN off appears only for a check that could otherwise
    // start.
    if (vpnConnected()) {
        replaceMessage(S::pingNeedsVpnOff());
        return false;
    }
    // Leaving the page ends its check at once (and only its own: the link goes with the check).
    QMetaObject::Connection leaving;
    if (page) {
        const std::weak_ptr<ServerPingCubit> cubit = ping_;
        // With the cubit as context object the link works even when this view is gone, and Qt
        // drops it if the cubit dies first. The weak pointer keeps the lambda from extending the
        // cubit's life.
        leaving = connect(page, &QObject::destroyed, ping_.get(), [cubit] {
            if (const auto ping = cubit.lock())
                ping->stopCheck();
        }, Qt::SingleShotConnection);
    }
    fireAndForget(runCheck(category, servers, QPointer<QObject>(page), leaving));
    return true;
}

QCoro::Task<> ServerListView::runCheck(
    QString category, QList<Server> servers, QPointer<QObject> page, QMetaObject::Connection leaving)
{
    QPointer<ServerListView> self(this);
    // Keeps the cubit alive across the wait, even if the view and its ping_ are destroyed
    // meanwhile.
    const std::shared_ptr<ServerPingCubit> cubit = ping_;
    // Noted before waiting: afterwards a null page could mean that none was given or that it was
    // destroyed, and only the second silences the result.
    const bool forPage = !page.isNull();
    co_await cubit->checkCategory(category, servers);
    // Cut first, or closing the page later could stop a check started since from elsewhere.
    // Without a page the connection is empty and this does nothing.
    QObject::disconnect(leaving);
    // Qt clears a QPointer before it emits destroyed, so a check ended by its closing page already
    // finds the page null here.
    if (!self || (forPage && !page))
        co_return;
    replaceMessage(S::pingResult(cubit->state().availableAmong(servers), int(servers.size())));
}

void ServerListView::remove(const QString &serverId)
{
    // The copy keeps the link for the undo, which needs it once the server has left the list.
    const std::optional<Server> server = findServer(serverId);
    if (!server)
        return;
    if (ping_)
        ping_->forget(serverId);
    fireAndForget(removeWithUndo(selection_, navigator_, serverId, server->configUrl()));
}

QCoro::Task<> ServerListView::removeWithUndo(std::shared_ptr<ServerSelectionBloc> selection,
    std::shared_ptr<AppNavigator> navigator, QString serverId, QString link)
{
    // The bloc and the navigator outlive the page; this view may not, so it is not used below.
    const quint64 page = navigator ? navigator->pageGeneration() : 0;
    // The stored position, not the row: the list leaves out unparsable and repeated links, so a
    // row number put back into the stored links lands ahead of where the server was.
    QCoro::Task<int> removing = selection->removeServer(serverId);
    const int index = co_await std::move(removing);
    // If the generation was 7 at the start and is 8 now, the user has moved on and the deletion
    // stands without an offer. A null navigator also loses only the offer, not the deletion.
    if (index < 0 || !navigator || navigator->pageGeneration() != page)
        co_return;
    navigator->hideCurrentMessage();
    // The action holds its own reference to the bloc, so it works after this coroutine and the
    // view are gone.
    navigator->showMessageWithAction(S::serverDeleted(), S::undo(),
        [selection, index, link] { selection->add(ServerRestored { index, link }); });
}

bool ServerListView::edit(const QString &serverId, const QString &name, const QString &key)
{
    if (!selection_ || !findServer(serverId))
        return false;
    // The name is written into the link, and the result must then parse as a server. Both tests
    // come before the event, so a rejected edit leaves the server and its ping result as they
    // were.
    const std::optional<QString> link = ServerMapper::withDisplayName(key.trimmed(), name.trimmed());
    if (!link || !ServerMapper::fromConfigUrl(*link)) {
        replaceMessage(S::serverNotSavedInvalid());
        return false;
    }
    selection_->add(ServerEdited { serverId, *link });
    // The old result was measured through the former link and says nothing about the new one.
    if (ping_)
        ping_->forget(serverId);
    replaceMessage(S::configurationSaved());
    return true;
}

bool ServerListView::refresh()
{
    if (!selection_ || selection_->state().status() == ServerCatalogStatus::loading)
        return false;
    // Cleared before the reload is requested, so old results do not stand beside reloaded servers.
    // Returning true means the request was made, not that loading is done.
    if (ping_)
        ping_->reset();
    selection_->add(ServerListRefreshRequested {});
    return true;
}

QString ServerListView::serverName(const QString &serverId) const
{
    const std::optional<Server> server = findServer(serverId);
    return server ? server->name() : QString();
}

QString ServerListView::readableLink(const QString &serverId) const
{
    const std::optional<Server> server = findServer(serverId);
    if (!server)
        return {};
    if (const std::optional<ConfigLink> link = ConfigLink::parse(server->configUrl()))
        return link->format();
    return server->configUrl();
}

} // namespace corvane
