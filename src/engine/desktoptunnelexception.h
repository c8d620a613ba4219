#pragma once

#include "engine/desktoptunnelstatus.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// Why the engine could not bring a tunnel up. The tunnel service picks its message by position:
// 0 "not installed", 1 and 2 "could not start the VPN service", 3 and later "the core failed".
// The desktop engine raises xrayNotReady, tunListenerBusy (another program holds the TUN's
// local listener) and coreStopped (a core ended by itself while the tunnel came up; loss() says
// which); the others belong to engines that run a system VPN service.
enum class DesktopTunnelFailure {
    vpnServiceNotInstalled,
    vpnPermissionDenied,
    vpnServiceStartFailed,
    xrayNotReady,
    tunListenerBusy,
    coreStopped,
};

QString desktopTunnelFailureName(DesktopTunnelFailure failure);

class DesktopTunnelException : public std::exception
{
public:
    explicit DesktopTunnelException(DesktopTunnelFailure failure, QString message = {});
    // coreStopped: the core that ended during the connect.
    explicit DesktopTunnelException(TunnelLoss loss);

    DesktopTunnelFailure failure() const { return failure_; }
    const QString &message() const { return message_; }
    const std::optional<TunnelLoss> &loss() const { return loss_; }

    // "DesktopTunnelException(xrayNotReady)", then a line break and the message when there is one.
    QString toString() const;
    const char *what() const noexcept override { return what_.constData(); }

private:
    DesktopTunnelFailure failure_;
    QString message_;
    std::optional<TunnelLoss> loss_;
    QByteArray what_;
};

} // namespace corvane
