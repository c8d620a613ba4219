/*
 * Gives a failed tunnel start an exception whose text is composed once, at construction, so that
 * what() only returns a pointer into bytes the object already holds.
 */
#include "engine/desktoptunnelexception.h"

namespace corvane {

QString desktopTunnelFailureName(DesktopTunnelFailure failure)
{
    switch (failure) {
    case DesktopTunnelFailure::vpnServiceNotInstalled:
        return QStringLiteral("vpnServiceNotInstalled");
    case DesktopTunnelFailure::vpnPermissionDenied:
        return QStringLiteral("vpnPermissionDenied");
    case DesktopTunnelFailure::vpnServiceStartFailed:
        return QStringLiteral("vpnServiceStartFailed");
    case DesktopTunnelFailure::xrayNotReady:
        return QStringLiteral("xrayNotReady");
    case DesktopTunnelFailure::tunListenerBusy:
        return QStringLiteral("tunListenerBusy");
    case DesktopTunnelFailure::coreStopped:
        return QStringLiteral("coreStopped");
    }
    return QStringLiteral("unknown");
}

// The class declares what_ last, so failure_ and message_ are already set when toString() reads
// them here; declared earlier, it would read members not yet constructed.
DesktopTunnelException::DesktopTunnelException(DesktopTunnelFailure failure, QString message)
    : failure_(failure)
    , message_(std::move(message))
    , what_(toString().toUtf8())
{ }

// The message reads the argument before loss_ moves it away, which holds because message_ is
// declared ahead of loss_. A tunCore loss with code 137 gives "sing-box exited with code 137".
DesktopTunnelException::DesktopTunnelException(TunnelLoss loss)
    : failure_(DesktopTunnelFailure::coreStopped)
    , message_(QStringLiteral("%1 exited with code %2")
                   .arg(loss.part == TunnelPart::proxyCore ? QStringLiteral("xray") : QStringLiteral("sing-box"))
                   .arg(loss.exitCode))
    , loss_(std::move(loss))
    , what_(toString().toUtf8())
{ }

QString DesktopTunnelException::toString() const
{
    QString text = QStringLiteral("DesktopTunnelException(%1)").arg(desktopTunnelFailureName(failure_));
    if (!message_.isEmpty())
        text += QLatin1Char('\n') + message_;
    return text;
}

} // namespace corvane
