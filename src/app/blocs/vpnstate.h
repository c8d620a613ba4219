#pragma once

#include <QObject>

#include <optional>

namespace corvane {

enum class VpnLinkState { disconnected, connected };

// What every screen knows about the connection: the last known link state and whether a
// connect or a disconnect is under way. An immutable value; VpnBloc replaces it whole.
class VpnState
{
    Q_GADGET
    // QML cannot use lower-case enum values, so it sees the link state as a flag.
    Q_PROPERTY(bool connected READ isConnected CONSTANT)
    Q_PROPERTY(bool isConnecting READ isConnecting CONSTANT)
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting CONSTANT)

public:
    // Arguments of copyWith; fields left out keep their value:
    //     state.copyWith({.isConnecting = true, .isDisconnecting = false})
    struct Changes
    {
        std::optional<VpnLinkState> linkState = std::nullopt;
        std::optional<bool> isConnecting = std::nullopt;
        std::optional<bool> isDisconnecting = std::nullopt;
    };

    VpnState() = default;
    VpnState(VpnLinkState linkState, bool isConnecting, bool isDisconnecting);

    VpnLinkState linkState() const { return linkState_; }
    bool isConnected() const { return linkState_ == VpnLinkState::connected; }
    bool isConnecting() const { return isConnecting_; }
    bool isDisconnecting() const { return isDisconnecting_; }

    VpnState copyWith(const Changes &changes) const;

    bool operator==(const VpnState &) const = default;

private:
    VpnLinkState linkState_ = VpnLinkState::disconnected;
    bool isConnecting_ = false;
    bool isDisconnecting_ = false;
};

} // namespace corvane
