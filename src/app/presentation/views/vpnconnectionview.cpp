/*
 * Reduces the VPN state to a three-way rail for QML and passes the duration text and control calls
 * through to TunnelService. The two sources are independent and either may be null. toggle does
 * not move the rail itself; that happens when VpnBloc reports a new state.
 */
#include "app/presentation/views/vpnconnectionview.h"

#include "app/blocs/vpnbloc.h"
#include "app/presentation/viewbridge.h"
#include "app/services/tunnel/tunnelservice.h"

namespace corvane {

VpnConnectionView::VpnConnectionView(
    std::shared_ptr<VpnBloc> vpn, std::shared_ptr<TunnelService> tunnel, QObject *parent)
    : QObject(parent)
    , vpn_(std::move(vpn))
    , tunnel_(std::move(tunnel))
{
    if (vpn_) {
        // Takes the starting position directly, because the connection below brings only later
        // changes.
        rail_ = railOf(vpn_->state());
        connect(vpn_.get(), &VpnBloc::stateChanged, this, [this](const VpnState &state) { setRail(railOf(state)); });
    }
    if (tunnel_)
        connect(tunnel_.get(), &TunnelService::durationTextChanged, this, &VpnConnectionView::durationTextChanged);
}

VpnConnectionView *VpnConnectionView::create(QQmlEngine *, QJSEngine *)
{
    return new VpnConnectionView(
        serviceForView<VpnBloc>("VpnConnection"), serviceForView<TunnelService>("VpnConnection"));
}

VpnConnectionView::Rail VpnConnectionView::railOf(const VpnState &state)
{
    // Checked before isConnected, so a transition wins; disconnecting shows as Connecting too.
    if (state.isConnecting() || state.isDisconnecting())
        return Rail::Connecting;
    return state.isConnected() ? Rail::On : Rail::Off;
}

QString VpnConnectionView::durationText() const
{
    // Without a tunnel an empty duration goes through the service's own formatter.
    return tunnel_ ? tunnel_->durationText() : TunnelService::formatConnectionDuration({});
}

void VpnConnectionView::toggle()
{
    if (tunnel_)
        tunnel_->toggleConnection();
}

void VpnConnectionView::resyncStatus()
{
    if (tunnel_)
        tunnel_->resyncStatus();
}

void VpnConnectionView::setRail(Rail rail)
{
    // Different states can share a rail: going from connecting to disconnecting gives Connecting
    // twice and emits nothing.
    if (rail_ == rail)
        return;
    rail_ = rail;
    Q_EMIT railChanged();
}

} // namespace corvane
