#pragma once

#include "app/data/subscriptionfetchresult.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppNavigator;
class DeeplinkActions;
class DeeplinkService;
class VpnBloc;

// Acts on deep links while the home route is shown: imports the subscription of a configure
// link and reports the outcome in a message bar, and connects or disconnects on a toggle once
// the VPN state is idle. Pending links from before it appeared are taken when it appears.
// DeeplinkConfigureListener.qml wraps the home route with one of these.
class DeeplinkListener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)

public:
    // What the listener works with. QML-made listeners get them through the view bridge; tests
    // hand in their own.
    struct Dependencies
    {
        std::shared_ptr<DeeplinkService> deeplinks;
        std::shared_ptr<VpnBloc> vpn;
        std::shared_ptr<AppNavigator> navigator;
        std::shared_ptr<DeeplinkActions> actions;
        // How long a toggle waits for a connect or disconnect under way to finish.
        std::chrono::milliseconds settleLimit { 6000 };
    };

    // Takes its dependencies from the view bridge when it first appears.
    explicit DeeplinkListener(QObject *parent = nullptr);
    explicit DeeplinkListener(Dependencies dependencies, QObject *parent = nullptr);
    ~DeeplinkListener() override;

    // The home route is on screen: listen to both streams and take what is pending.
    Q_INVOKABLE void appear();
    // The home route left the screen: stop listening.
    Q_INVOKABLE void disappear();
    bool isOnScreen() const { return onScreen_; }

    bool importing() const { return importing_; }

    // Imports the subscription at `address` unless an import is running; shows the outcome.
    // With an `event` of the deep-link service, only when this listener is the one to claim it.
    QCoro::Task<> importAddress(QString address, std::optional<quint64> event = std::nullopt);
    // Waits until no connect or disconnect is under way (within the settle limit), then toggles.
    // An `event` that another listener claims meanwhile is dropped.
    QCoro::Task<> toggleAfterBootSync(std::optional<quint64> event = std::nullopt);
    // Disconnects when connected, connects when a key exists, else says that a key is missing.
    void toggle(std::optional<quint64> event = std::nullopt);

Q_SIGNALS:
    void importingChanged();

private:
    void setImporting(bool importing);
    void showMessage(const QString &text);
    // False when `event` is gone to another listener.
    bool stillOpen(const std::optional<quint64> &event) const;
    bool claim(const std::optional<quint64> &event);

    std::optional<Dependencies> deps_;
    bool onScreen_ = false;
    bool importing_ = false;
    QMetaObject::Connection configureConnection_;
    QMetaObject::Connection toggleConnection_;
};

} // namespace corvane
