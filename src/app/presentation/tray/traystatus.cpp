/*
 * Reduces the VPN state and the server selection to one cached state and one gated flag, from
 * which the tray's texts and permitted actions are derived. State signals from either bloc lead to
 * refresh(), which announces a change only when a cached value differs. Connecting and
 * disconnecting end in the same toggle call, so the check before it decides the direction.
 */
#include "app/presentation/tray/traystatus.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/text/applanguagescope.h"
#include "app/text/stringstable.h"

#include <corvane/buildsettings.h>

namespace corvane {

namespace {
TrayStatus::State stateOf(const VpnState &state)
{
    // The connect card's reading (busy either way is connecting), so the two never disagree.
    if (state.isConnecting() || state.isDisconnecting())
        return TrayStatus::State::connecting;
    return state.isConnected() ? TrayStatus::State::on : TrayStatus::State::off;
}
} // namespace

TrayStatus::TrayStatus(std::shared_ptr<VpnBloc> vpn, std::shared_ptr<ServerSelectionBloc> selection,
    std::function<std::shared_ptr<TunnelService>()> tunnel, QObject *parent)
    : QObject(parent)
    , vpn_(std::move(vpn))
    , selection_(std::move(selection))
    , tunnel_(std::move(tunnel))
{
    if (vpn_)
        connect(vpn_.get(), &VpnBloc::stateChanged, this, &TrayStatus::refresh);
    if (selection_)
        connect(selection_.get(), &ServerSelectionBloc::stateChanged, this, &TrayStatus::refresh);
    // Goes straight to changed(): a new language alters the texts but neither cached value, so
    // refresh() would stay silent.
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, &TrayStatus::changed);
    if (vpn_)
        state_ = stateOf(vpn_->state());
    if (selection_)
        gated_ = selection_->state().isGated();
}

void TrayStatus::refresh()
{
    const State state = vpn_ ? stateOf(vpn_->state()) : State::off;
    const bool gated = selection_ ? selection_->state().isGated() : true;
    // A move from connecting to disconnecting, for example, gives the same State, so nothing is
    // emitted.
    if (state == state_ && gated == gated_)
        return;
    state_ = state;
    gated_ = gated;
    Q_EMIT changed();
}

bool TrayStatus::canConnect() const
{
    return state_ == State::off && !gated_ && vpn_ && tunnel_;
}

bool TrayStatus::canDisconnect() const
{
    // A link that is going down is cached as connecting, so it fails this test.
    return state_ == State::on && vpn_ && tunnel_;
}

QString TrayStatus::stateText(State state)
{
    switch (state) {
    case State::connecting:
        return S::connectingTitle();
    case State::on:
        return S::protectedTitle();
    case State::off:
        break;
    }
    return S::disconnectedTitle();
}

QString TrayStatus::toolTip() const
{
    return QString::fromUtf8(build::appName) + QStringLiteral(" — ") + stateText(state_);
}

void TrayStatus::connectNow()
{
    if (!canConnect())
        return;
    // The provider is called only after the check passes; if it gives null, nothing happens.
    if (const std::shared_ptr<TunnelService> tunnel = tunnel_())
        tunnel->toggleConnection();
}

void TrayStatus::disconnectNow()
{
    if (!canDisconnect())
        return;
    if (const std::shared_ptr<TunnelService> tunnel = tunnel_())
        tunnel->toggleConnection();
}

} // namespace corvane
