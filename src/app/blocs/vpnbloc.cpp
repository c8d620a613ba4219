/*
 * Tracks the tunnel's link and the connecting and disconnecting flags as a state machine.
 * transition() computes the next state from the current one and an event without side effects, and
 * returns the state unchanged to ignore an event. add() queues events, applies them in order and
 * signals only when the state differs.
 */
#include "app/blocs/vpnbloc.h"

#include "base/overloaded.h"

namespace corvane {

namespace {

VpnState onTunnelStatus(const VpnState &state, const TunnelStatus &status)
{
    const bool connected = status.state == u"CONNECTED";
    // A late "connected" must not undo a disconnect that is under way.
    if (connected && state.isDisconnecting())
        return state;
    // Other statuses leave the attempt running: a "DISCONNECTED" that arrives while connecting
    // marks the link as down but keeps isConnecting set.
    const bool connectAttemptOver = connected || status.state == u"INVALID";
    return VpnState(connected ? VpnLinkState::connected : VpnLinkState::disconnected,
                    connectAttemptOver ? false : state.isConnecting(), state.isDisconnecting());
}

} // namespace

VpnBloc::VpnBloc(VpnState initial, QObject *parent)
    : QObject(parent)
    , state_(initial)
{
}

VpnState VpnBloc::transition(const VpnState &state, const VpnEvent &event)
{
    return std::visit(
        Overloaded{
            [&](const ConnectingStarted &) {
                // A connect during a disconnect is let through and clears isDisconnecting, so a
                // late "connected" is accepted again.
                if (state.isConnecting() || (state.isConnected() && !state.isDisconnecting()))
                    return state;
                return state.copyWith({.isConnecting = true, .isDisconnecting = false});
            },
            [&](const ConnectingFinished &) {
                if (!state.isConnecting())
                    return state;
                return state.copyWith({.isConnecting = false});
            },
            [&](const DisconnectingStarted &) {
                if (!state.isConnected() || state.isDisconnecting())
                    return state;
                return state.copyWith({.isDisconnecting = true});
            },
            [&](const DisconnectingFinished &) {
                if (!state.isDisconnecting())
                    return state;
                return state.copyWith({.linkState = VpnLinkState::disconnected, .isDisconnecting = false});
            },
            [&](const TunnelStatusReceived &received) { return onTunnelStatus(state, received.status); },
        },
        event);
}

void VpnBloc::add(VpnEvent event)
{
    pending_.push_back(std::move(event));
    // A slot that calls add() from stateChanged returns here; the loop below takes its event once
    // the current signal is done, so states are announced in order.
    if (handling_)
        return;
    handling_ = true;
    struct Done
    {
        bool &handling;
        // Runs on an exception from a slot too. A flag left set would make later calls queue their
        // events without handling them.
        ~Done() { handling = false; }
    } done{handling_};
    while (!pending_.empty()) {
        const VpnEvent next = std::move(pending_.front());
        pending_.pop_front();
        const VpnState after = transition(state_, next);
        if (after == state_)
            continue;
        state_ = after;
        Q_EMIT stateChanged(state_);
    }
}

} // namespace corvane
