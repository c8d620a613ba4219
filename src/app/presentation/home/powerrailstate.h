#pragma once

#include "app/blocs/vpnstate.h"

#include <QString>

namespace corvane {

// What the connect control shows.
enum class PowerRailState { off, connecting, on };

// Busy either way is `connecting`; otherwise the link state decides.
PowerRailState powerRailStateOf(const VpnState &state);

// "off", "connecting" or "on", as QML compares them.
QString powerRailStateName(PowerRailState state);

} // namespace corvane
