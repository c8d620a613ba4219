/*
 * Reduces the tunnel state to the three faces of the connect control and names them for QML.
 */
#include "app/presentation/home/powerrailstate.h"

namespace corvane {

PowerRailState powerRailStateOf(const VpnState &state)
{
    // Asked first, so a state that is busy never shows as on or off, whatever its link state says.
    if (state.isConnecting() || state.isDisconnecting())
        return PowerRailState::connecting;
    return state.linkState() == VpnLinkState::connected ? PowerRailState::on : PowerRailState::off;
}

QString powerRailStateName(PowerRailState state)
{
    switch (state) {
    case PowerRailState::off:
        return QStringLiteral("off");
    case PowerRailState::connecting:
        return QStringLiteral("connecting");
    case PowerRailState::on:
        return QStringLiteral("on");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return QStringLiteral("off");
}

} // namespace corvane
