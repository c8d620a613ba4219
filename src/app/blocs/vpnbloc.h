#pragma once

#include "app/blocs/vpnevent.h"
#include "app/blocs/vpnstate.h"

#include <QObject>

#include <deque>

namespace corvane {

// Holds the one VpnState and changes it only through events. Every state container follows
// this shape: an immutable state value, `add(event)`, and stateChanged emitted only when the
// new state differs from the old one. Screens see it through VpnConnectionView.
class VpnBloc : public QObject
{
    Q_OBJECT
    Q_PROPERTY(corvane::VpnState state READ state NOTIFY stateChanged)

public:
    explicit VpnBloc(VpnState initial = {}, QObject *parent = nullptr);

    const VpnState &state() const { return state_; }

    // Applies events one at a time in arrival order; an event added by a listener of
    // stateChanged waits until the current one is done.
    void add(VpnEvent event);

    // The state after `event`; the same state when the event is ignored.
    static VpnState transition(const VpnState &state, const VpnEvent &event);

Q_SIGNALS:
    void stateChanged(const corvane::VpnState &state);

private:
    VpnState state_;
    std::deque<VpnEvent> pending_;
    bool handling_ = false;
};

} // namespace corvane
