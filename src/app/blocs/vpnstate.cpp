/*
 * Builds VpnState values; an update is a new object and the old one stays as it was.
 */
#include "app/blocs/vpnstate.h"

namespace corvane {

VpnState::VpnState(VpnLinkState linkState, bool isConnecting, bool isDisconnecting)
    : linkState_(linkState)
    , isConnecting_(isConnecting)
    , isDisconnecting_(isDisconnecting)
{
}

VpnState VpnState::copyWith(const Changes &changes) const
{
    // value_or tests presence, so an explicit false still replaces true.
    return VpnState(changes.linkState.value_or(linkState_), changes.isConnecting.value_or(isConnecting_),
                    changes.isDisconnecting.value_or(isDisconnecting_));
}

} // namespace corvane
