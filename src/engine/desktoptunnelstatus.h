#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// The states a tunnel can be in. The desktop engine only ever reports connected and
// disconnected; the others exist for engines that report their transitions.
enum class DesktopConnectionState { disconnected, connecting, connected, disconnecting };

QString desktopConnectionStateName(DesktopConnectionState state);

// Which part of a running tunnel ended by itself.
// privilegedHelper: the root helper a Linux tunnel runs through left the system bus.
enum class TunnelPart { proxyCore, tunCore, privilegedHelper };

// A tunnel that went down without being asked to: what stopped, its exit code (128 + the signal
// when a signal ended it), and the end of what it printed (already free of secrets).
struct TunnelLoss
{
    TunnelPart part = TunnelPart::proxyCore;
    int exitCode = 0;
    QString lastLines {};

    bool operator==(const TunnelLoss &) const = default;
};

// What the engine tells its owner about the tunnel. The desktop engine keeps no traffic
// counters and no clock, so its reports carry zeros; the owner keeps the connection time.
struct DesktopTunnelStatus
{
    std::chrono::microseconds duration { 0 };
    DesktopConnectionState state = DesktopConnectionState::disconnected;
    qint64 download = 0;
    qint64 upload = 0;
    qint64 totalDownload = 0;
    qint64 totalUpload = 0;
    // Set on a disconnected report when the tunnel fell down by itself.
    std::optional<TunnelLoss> loss {};

    static DesktopTunnelStatus connected();
    static DesktopTunnelStatus disconnected();
    static DesktopTunnelStatus lost(TunnelLoss loss);

    // "DesktopTunnelStatus(duration: 0:00:00.000000, state: DesktopConnectionState.connected, ...)"
    QString toString() const;

    bool operator==(const DesktopTunnelStatus &) const = default;
};

// Hours, two-digit minutes and seconds, six-digit microseconds: 0:00:00.000000.
QString formatStatusDuration(std::chrono::microseconds duration);

} // namespace corvane
