#pragma once

#include <QString>

#include <chrono>

namespace corvane {

// The states a tunnel can be in. The desktop engine only ever reports connected and
// disconnected; the others exist for engines that report their transitions.
enum class DesktopConnectionState { disconnected, connecting, connected, disconnecting };

QString desktopConnectionStateName(DesktopConnectionState state);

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

    static DesktopTunnelStatus connected();
    static DesktopTunnelStatus disconnected();

    // "DesktopTunnelStatus(duration: 0:00:00.000000, state: DesktopConnectionState.connected, ...)"
    QString toString() const;

    bool operator==(const DesktopTunnelStatus &) const = default;
};

// Hours, two-digit minutes and seconds, six-digit microseconds: 0:00:00.000000.
QString formatStatusDuration(std::chrono::microseconds duration);

} // namespace corvane
