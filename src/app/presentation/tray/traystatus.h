#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class ServerSelectionBloc;
class TunnelService;
class VpnBloc;

// What the tray icon shows and offers, over the VPN state and the server catalogue: the state
// (off, connecting, on), whether Connect and Disconnect can be chosen, and the texts in the
// language of the moment. The host draws it with whatever tray the desktop has.
class TrayStatus : public QObject
{
    Q_OBJECT

public:
    enum class State { off, connecting, on };
    Q_ENUM(State)

    // The tunnel service is asked for only when the user connects or disconnects: making it
    // starts the engine, which the first frame does not wait for. Any of them may be null.
    TrayStatus(std::shared_ptr<VpnBloc> vpn, std::shared_ptr<ServerSelectionBloc> selection,
        std::function<std::shared_ptr<TunnelService>()> tunnel, QObject *parent = nullptr);

    State state() const { return state_; }
    // Off with a key to connect with.
    bool canConnect() const;
    // Up, and not already going down.
    bool canDisconnect() const;

    // The tooltip: the program's name and the state.
    QString toolTip() const;
    static QString stateText(State state);

    // Do nothing unless can... says yes at the moment of the call.
    void connectNow();
    void disconnectNow();

Q_SIGNALS:
    // The state, what can be chosen, or the language changed.
    void changed();

private:
    void refresh();

    std::shared_ptr<VpnBloc> vpn_;
    std::shared_ptr<ServerSelectionBloc> selection_;
    std::function<std::shared_ptr<TunnelService>()> tunnel_;
    State state_ = State::off;
    bool gated_ = true;
};

} // namespace corvane
