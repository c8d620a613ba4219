#pragma once

#include "app/presentation/serverlist/currentserver.h"
#include "app/presentation/serverlist/serverlistmodel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class AppNavigator;
class ServerPingCubit;
class ServerSelectionBloc;
class VpnBloc;

// The catalogue as the screens see it: its loading status, the server list with groups and ping
// results, the current server, and the user's actions on them. Actions become events of
// ServerSelectionBloc and calls of ServerPingCubit; the messages that follow them go to the
// message bar. In QML: the singleton `ServerListView`.
class ServerListView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The start screen asks for a key.
    Q_PROPERTY(bool isGated READ isGated NOTIFY isGatedChanged)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY serverCountChanged)
    // Empty while no check runs.
    Q_PROPERTY(QString checkingCategory READ checkingCategory NOTIFY checkingChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool vpnConnected READ vpnConnected NOTIFY vpnConnectedChanged)
    Q_PROPERTY(corvane::ServerListModel *entries READ entries CONSTANT)
    Q_PROPERTY(corvane::CurrentServer *current READ current CONSTANT)

public:
    enum class Status { Initial, Loading, Ready };
    Q_ENUM(Status)

    // Any service may be null (start-up failed): the view then shows an empty catalogue and its
    // actions do nothing.
    ServerListView(std::shared_ptr<ServerSelectionBloc> selection, std::shared_ptr<ServerPingCubit> ping,
        std::shared_ptr<VpnBloc> vpn, std::shared_ptr<AppNavigator> navigator, QObject *parent = nullptr);
    ~ServerListView() override;

    static ServerListView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Status status() const { return status_; }
    bool isGated() const { return isGated_; }
    int serverCount() const { return serverCount_; }
    QString checkingCategory() const { return checkingCategory_; }
    bool checking() const { return checking_; }
    bool vpnConnected() const;
    ServerListModel *entries() { return &model_; }
    CurrentServer *current() { return &current_; }

    // The root gate has started.
    Q_INVOKABLE void start();
    // Select a server, or "Fastest", and say whether a restart of the VPN is needed for it.
    Q_INVOKABLE void pick(const QString &serverId);
    Q_INVOKABLE void pickFastest();
    // The ping check of one group. Refused (false) while any check runs and for an empty group;
    // with the VPN connected it only says to turn it off. The result is reported while `page`
    // still exists.
    Q_INVOKABLE bool checkGroup(const QString &category, QObject *page = nullptr);
    // Delete, then offer an undo that puts the server back at its place in the stored catalogue.
    // The offer is made once the server is gone, and only while the page that asked is shown.
    Q_INVOKABLE void remove(const QString &serverId);
    // Renames and rekeys a server; false (and "Server not saved") when the key makes no valid
    // server.
    Q_INVOKABLE bool edit(const QString &serverId, const QString &name, const QString &key);
    // Reload the catalogue; ignored while it loads.
    Q_INVOKABLE bool refresh();

    Q_INVOKABLE QString serverName(const QString &serverId) const;
    // The server's link as the user can read it: the canonical form when it parses, otherwise as
    // stored.
    Q_INVOKABLE QString readableLink(const QString &serverId) const;

    // "Restart the VPN to apply the configuration" when the VPN was connected before the change,
    // else "Configuration applied". Callers read `vpnConnected` before they change anything.
    Q_INVOKABLE void showConfigApplySnackBar(bool vpnWasConnected);
    // Takes the shown message away and shows this one at once.
    void replaceMessage(const QString &text);

Q_SIGNALS:
    void statusChanged();
    void isGatedChanged();
    void serverCountChanged();
    void checkingChanged();
    void vpnConnectedChanged();

private:
    void refreshFromStates();
    std::optional<Server> findServer(const QString &serverId) const;
    QCoro::Task<> runCheck(
        QString category, QList<Server> servers, QPointer<QObject> page, QMetaObject::Connection leaving);
    static QCoro::Task<> removeWithUndo(std::shared_ptr<ServerSelectionBloc> selection,
        std::shared_ptr<AppNavigator> navigator, QString serverId, QString link);

    std::shared_ptr<ServerSelectionBloc> selection_;
    std::shared_ptr<ServerPingCubit> ping_;
    std::shared_ptr<VpnBloc> vpn_;
    std::shared_ptr<AppNavigator> navigator_;
    // The states the list shows now, to tell a change of ping results alone.
    std::optional<ServerSelectionState> shownSelection_;
    ServerPingState shownPings_;
    ServerListModel model_;
    CurrentServer current_;
    Status status_ = Status::Initial;
    bool isGated_ = true;
    int serverCount_ = 0;
    QString checkingCategory_;
    bool checking_ = false;
    bool vpnConnected_ = false;
};

} // namespace corvane
