#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// Why the engine could not bring a tunnel up. The tunnel service picks its message by position:
// 0 "not installed", 1 and 2 "could not start the VPN service", 3 and later "the core failed".
// The desktop engine raises xrayNotReady and tunListenerBusy (another program holds the TUN's
// local listener); the others belong to engines that run a system VPN service.
enum class DesktopTunnelFailure {
    vpnServiceNotInstalled,
    vpnPermissionDenied,
    vpnServiceStartFailed,
    xrayNotReady,
    tunListenerBusy,
};

QString desktopTunnelFailureName(DesktopTunnelFailure failure);

class DesktopTunnelException : public std::exception
{
public:
    explicit DesktopTunnelException(DesktopTunnelFailure failure, QString message = {});

    DesktopTunnelFailure failure() const { return failure_; }
    const QString &message() const { return message_; }

    // "DesktopTunnelException(xrayNotReady)", then a line break and the message when there is one.
    QString toString() const;
    const char *what() const noexcept override { return what_.constData(); }

private:
    DesktopTunnelFailure failure_;
    QString message_;
    QByteArray what_;
};

} // namespace corvane
