#pragma once

#include "app/blocs/vpnstate.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class TunnelService;
class VpnBloc;

// The connection as the connect card shows it: the power rail, the running time, and the
// toggle. In QML: the singleton `VpnConnection`.
//     source: VpnConnection.rail === VpnConnection.On ? ... : ...
class VpnConnectionView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VpnConnection)
    QML_SINGLETON
    Q_PROPERTY(Rail rail READ rail NOTIFY railChanged)
    // "hh:mm:ss" since the tunnel came up.
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationTextChanged)

public:
    // What the connect control shows: busy either way is Connecting, else the link decides.
    enum class Rail { Off, Connecting, On };
    Q_ENUM(Rail)

    // Either may be null: the view then shows Off and does nothing.
    VpnConnectionView(std::shared_ptr<VpnBloc> vpn, std::shared_ptr<TunnelService> tunnel, QObject *parent = nullptr);
    static VpnConnectionView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static Rail railOf(const VpnState &state);

    Rail rail() const { return rail_; }
    QString durationText() const;

    // Disconnects when the link is up, connects otherwise.
    Q_INVOKABLE void toggle();
    // Asks the tunnel for its status again (the window came back to the foreground).
    Q_INVOKABLE void resyncStatus();

Q_SIGNALS:
    void railChanged();
    void durationTextChanged();

private:
    void setRail(Rail rail);

    std::shared_ptr<VpnBloc> vpn_;
    std::shared_ptr<TunnelService> tunnel_;
    Rail rail_ = Rail::Off;
};

} // namespace corvane
