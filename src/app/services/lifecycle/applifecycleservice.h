#pragma once

#include "channels/methodchannel.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

// The library's end of the quit handshake on "corvane/lifecycle": on "prepareForShutdown" it
// stops the latency probes, settles the VPN state, waits for the disconnect and then answers.
// It also logs every change of the application's lifecycle state.
class TunnelService;
class VpnBloc;

class AppLifecycleService : public QObject
{
    Q_OBJECT

public:
    static inline const QString channelName = QStringLiteral("corvane/lifecycle");

    explicit AppLifecycleService(QObject *parent = nullptr);

    void initialize();
    // The session to end on quit; start-up hands it over once the tunnel service exists.
    void attachTunnel(std::shared_ptr<TunnelService> tunnel, std::shared_ptr<VpnBloc> bloc);
    bool isInitialized() const { return initialized_; }
    bool isShutdownInProgress() const { return shutdownInProgress_; }

    // When the program must end without its event loop (the display is gone): stops the probes
    // and abandons the tunnel at once; the next start undoes the rest.
    void abandonNow();

    // Text form of a lifecycle state, "AppLifecycleState." + name.
    static QString stateText(Qt::ApplicationState state);

private:
    QCoro::Task<QVariant> handleCall(MethodCall call);
    QCoro::Task<> runShutdown();
    void onApplicationStateChanged(Qt::ApplicationState state);

    std::shared_ptr<TunnelService> tunnel_;
    std::shared_ptr<VpnBloc> bloc_;
    bool initialized_ = false;
    bool shutdownInProgress_ = false;
};

} // namespace corvane
