/*
 * Builds the status reports the engine hands to its owner, and their text forms. The factories
 * start from a default status, disconnected with zero counters, and change only what differs.
 */
#include "engine/desktoptunnelstatus.h"

#include <utility>

namespace corvane {

QString desktopConnectionStateName(DesktopConnectionState state)
{
    switch (state) {
    case DesktopConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case DesktopConnectionState::connecting:
        return QStringLiteral("connecting");
    case DesktopConnectionState::connected:
        return QStringLiteral("connected");
    case DesktopConnectionState::disconnecting:
        return QStringLiteral("disconnecting");
    }
    return QStringLiteral("unknown");
}

DesktopTunnelStatus DesktopTunnelStatus::connected()
{
    DesktopTunnelStatus status;
    status.state = DesktopConnectionState::connected;
    return status;
}

DesktopTunnelStatus DesktopTunnelStatus::disconnected()
{
    return DesktopTunnelStatus {};
}

// The state keeps its default, disconnected; the loss alone tells this report from a disconnect
// that was asked for.
DesktopTunnelStatus DesktopTunnelStatus::lost(TunnelLoss loss)
{
    DesktopTunnelStatus status;
    status.loss = std::move(loss);
    return status;
}

QString formatStatusDuration(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    // The sign is taken off first because % keeps it, and each field would then carry its own
    // minus: -1500000 gives "-0:00:01.500000".
    const bool negative = duration.count() < 0;
    const qint64 total = negative ? -duration.count() : duration.count();
    const qint64 micros = total % 1000000;
    const qint64 seconds = total / 1000000;
    // Hours are not wrapped into days: 90061000001 microseconds give "25:01:01.000001".
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString DesktopTunnelStatus::toString() const
{
    // The loss is left out of the text, so a lost tunnel prints like an ordinary disconnect.
    return QStringLiteral("DesktopTunnelStatus(duration: %1, state: DesktopConnectionState.%2, download: %3, "
                          "upload: %4, totalDownload: %5, totalUpload: %6)")
        .arg(formatStatusDuration(duration), desktopConnectionStateName(state))
        .arg(download)
        .arg(upload)
        .arg(totalDownload)
        .arg(totalUpload);
}

} // namespace corvane
