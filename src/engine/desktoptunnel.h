#pragma once

#include "engine/corechild.h"
#include "engine/enginelog.h"
#include "engine/desktoptunnelexception.h"
#include "engine/desktoptunnelstatus.h"
#include "engine/sessionrecord.h"
#include "engine/tunconfig.h"
#include "engine/tunnelengine.h"
#include "links/sharelink.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corvane {

class LatencyProbes;
class OnceEvent;
class TunRunner;
class XrayCore;

// The named arguments of DesktopTunnel::runMacTunnel.
struct MacTunnelOptions
{
    QStringList bypassRuleSets {};
    bool ipv6Enabled = true;
    std::optional<QString> sudoPassword {}; // none: sing-box runs without sudo and DNS is left alone
    std::optional<QString> vlessUrl {}; // none: "tun.json" is used as it stands
};

// How long the engine waits for things. The defaults are the product's; tests shorten the
// ones they would otherwise sit through.
struct DesktopTunnelLimits
{
    std::chrono::milliseconds xraySocksDeadline { 15000 }; // the core's SOCKS port must answer
    std::chrono::milliseconds tunReadyDeadline { 30000 }; // sing-box and the utun route must be up
    std::chrono::milliseconds forcedStopLimit { 2000 }; // a core's wait after the termination signal
    std::chrono::milliseconds hostLookupLimit { 4000 }; // resolving the server for the bypass
    std::chrono::milliseconds probeBudget { 10000 }; // one latency probe after the orphan sweep
    std::chrono::milliseconds commandLimit { 10000 }; // each system command (networksetup, route, ...)
    // Not a time: the port of the TUN stage's loopback listener. Tests that run side by side
    // each need their own.
    int tunListenerPort = TunConfig::listenerPort;
};

// The desktop tunnel engine, a coordinator of its parts: the connection core (XrayCore), the
// TUN stage with the DNS override (TunRunner), the latency probes (LatencyProbes), and the
// session record from which a later start undoes what a crash left behind (SessionRecovery).
//
// Everything runs on the thread's event loop. Connect and disconnect are serialised: a
// disconnect during a connect lets the connect finish its current step, then undoes what was
// done. The owner keeps the engine alive while any of its operations is running and hears of
// the engine only through the two callbacks.
//
// While connected, a core that ends by itself takes the whole tunnel down as a disconnect
// would, and the status then carries the loss; that teardown is an operation of the engine's
// own, so the owner must keep the engine alive until the loss is reported. During a connect a
// core's end fails the connect instead.
class DesktopTunnel : public TunnelEngine
{
public:
    DesktopTunnel(LogCallback onLog, StatusCallback onStatus, DesktopTunnelLimits limits = {});
    ~DesktopTunnel() override;
    DesktopTunnel(const DesktopTunnel &) = delete;
    DesktopTunnel &operator=(const DesktopTunnel &) = delete;

    // Undoes leftovers of an earlier session first, then brings the tunnel up; reports connected
    // or disconnected through the status callback. Raises DesktopTunnelException(xrayNotReady)
    // when the core's SOCKS port never answered, or the error of the TUN stage.
    QCoro::Task<> connect(DesktopConnectOptions options) override;
    // Restores DNS, stops sing-box and the core; reports disconnected. Never raises for a
    // process that is not there.
    QCoro::Task<> disconnect() override;
    // At start-up: undoes what an earlier session left behind. The password, when known, lets
    // it restore DNS and stop a root sing-box. True when nothing is left.
    QCoro::Task<bool> recoverEarlierSession(std::optional<QString> password) override;
    // Whether an earlier session left a record or a DNS backup behind.
    bool hasEarlierSession() const override { return hasEarlierSessionOnDisk(); }
    static bool hasEarlierSessionOnDisk();
    // When the program must end now (the display is gone): the cores get the termination
    // signal; the session record stays for the next start.
    void abandon() override;
    // sing-box and the DNS override run as root through sudo.
    bool needsAdministratorPassword() const override { return true; }

    // The TUN stage alone: a non-empty proxy text starts it, the empty text stops it.
    QCoro::Task<> runMacTunnel(QString proxy, MacTunnelOptions options = {});
    // Copies the template to "tun.json" and patches it for this connection. Never raises.
    QCoro::Task<> patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled);

    int socksPort() const { return socksPort_; }
    bool hasCoreProcess() const override;
    bool hasTunProcess() const override;

protected:
    LatencyProbes &latencyProbes() const override { return *probes_; }

private:
    void log(const LogArea &area, const QString &message) const;
    void report(DesktopConnectionState state);
    int pickFreePort(int preferred) const;
    void saveRecord();
    QCoro::Task<> connectSteps(DesktopConnectOptions options);
    QCoro::Task<> tearDown();
    void stopXRay();
    void onCoreExit(TunnelPart part, const CoreExit &exit);
    QCoro::Task<> takeDownAfterLoss(TunnelLoss loss);
    // The loss noted during this connect, as the error the connect raises.
    void failOnCoreLoss() const;

    LogCallback onLog_;
    StatusCallback onStatus_;
    DesktopTunnelLimits limits_;
    std::unique_ptr<QObject> owner_; // parent of the child processes
    SessionRecord record_;
    std::unique_ptr<XrayCore> xray_;
    std::unique_ptr<TunRunner> tun_;
    std::unique_ptr<LatencyProbes> probes_;
    int socksPort_;
    // The last connect or disconnect in line; the next one waits for it.
    std::shared_ptr<OnceEvent> lastOperation_;
    bool connecting_ = false;
    bool connectCancelled_ = false;
    // Connected and not yet asked to go down: only then is a core's end a lost tunnel.
    bool connected_ = false;
    std::optional<TunnelLoss> connectLoss_;
};

} // namespace corvane
