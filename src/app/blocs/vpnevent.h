#pragma once

#include <QString>

#include <variant>

namespace corvane {

// A status report of the tunnel, by its text: "CONNECTED" and "DISCONNECTED" from the desktop
// tunnel service; "CONNECTING" and "INVALID" are understood too.
struct TunnelStatus
{
    QString state;

    bool operator==(const TunnelStatus &) const = default;
};

// The five things that can happen to the VPN state. The "started" events come from the connect
// control and the deep-link toggle, the others from the tunnel service and the shutdown.
struct ConnectingStarted
{
};
struct ConnectingFinished
{
};
struct DisconnectingStarted
{
};
struct DisconnectingFinished
{
};
struct TunnelStatusReceived
{
    TunnelStatus status;
};

using VpnEvent =
    std::variant<ConnectingStarted, ConnectingFinished, DisconnectingStarted, DisconnectingFinished, TunnelStatusReceived>;

} // namespace corvane
