/*
 * Gives the Linux engine's failures a printable name and an exception whose text is built once, in
 * the constructor.
 */
#include "engine/linuxtunnelerror.h"

namespace corvane {

QString linuxTunnelFailureName(LinuxTunnelFailure failure)
{
    switch (failure) {
    case LinuxTunnelFailure::coreMissing:
        return QStringLiteral("coreMissing");
    case LinuxTunnelFailure::helperMissing:
        return QStringLiteral("helperMissing");
    case LinuxTunnelFailure::notAuthorized:
        return QStringLiteral("notAuthorized");
    case LinuxTunnelFailure::helperFailed:
        return QStringLiteral("helperFailed");
    case LinuxTunnelFailure::serverUnresolved:
        return QStringLiteral("serverUnresolved");
    }
    return QStringLiteral("unknown");
}

LinuxTunnelError::LinuxTunnelError(LinuxTunnelFailure failure, QString detail)
    : failure_(failure)
    , detail_(std::move(detail))
{
    QString text = QStringLiteral("LinuxTunnelError(%1)").arg(linuxTunnelFailureName(failure_));
    // Without a detail the text is just the name, as in LinuxTunnelError(coreMissing).
    if (!detail_.isEmpty())
        text += QStringLiteral(": ") + detail_;
    // Kept as a member because what() returns a pointer into it, which must stay valid while the
    // exception lives.
    what_ = text.toUtf8();
}

} // namespace corvane
