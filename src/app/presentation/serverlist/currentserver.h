#pragma once

#include "app/blocs/serverselectionstate.h"
#include "app/presentation/serverlist/serverlistmodel.h"
#include "app/presentation/serverpingstate.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// What the current-server row shows: in "Fastest" mode the server "Fastest" went to last time,
// otherwise the chosen one, with its ping status. Screens pick the caption: "Fastest" when
// `fastestCaption`, otherwise "current server"; the name is `fastest` without a server.
class CurrentServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The server list view owns it")
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY changed)
    Q_PROPERTY(QString serverId READ serverId NOTIFY changed)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool fastestCaption READ fastestCaption NOTIFY changed)
    Q_PROPERTY(corvane::ServerListModel::Ping ping READ ping NOTIFY changed)

public:
    explicit CurrentServer(QObject *parent = nullptr);

    bool hasServer() const { return !serverId_.isEmpty(); }
    const QString &serverId() const { return serverId_; }
    const QString &countryCode() const { return countryCode_; }
    const QString &name() const { return name_; }
    bool fastestCaption() const { return fastestCaption_; }
    ServerListModel::Ping ping() const { return ping_; }

    void update(const ServerSelectionState &selection, const ServerPingState &pings);

Q_SIGNALS:
    void changed();

private:
    QString serverId_;
    QString countryCode_;
    QString name_;
    bool fastestCaption_ = false;
    ServerListModel::Ping ping_ = ServerListModel::Ping::Unknown;
};

} // namespace corvane
