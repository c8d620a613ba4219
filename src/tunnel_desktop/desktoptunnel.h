#pragma once

#include "tunnel_desktop/desktoptunnelexception.h"
#include "tunnel_desktop/desktoptunnelstatus.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace corvane {

class OnceEvent;

// What DesktopTunnel::connect needs, by name:
//   tunnel.connect({.bypassRuleSets = tags, .config = text, .ipv6Enabled = v6,
//                   .sudoPassword = password, .vlessUrl = link});
struct DesktopConnectOptions
{
    QStringList bypassRuleSets {}; // rule-set tags routed around the tunnel ("geoip-ru", ...)
    QString config {}; // the Xray-core configuration text of the link
    bool ipv6Enabled = true;
    QString sudoPassword {}; // the administrator password; only ever written to sudo's stdin
    QString vlessUrl {}; // the server's share link
};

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
    std::chrono::milliseconds forcedStopLimit { 2000 }; // "sudo pkill" at disconnect
    std::chrono::milliseconds hostLookupLimit { 4000 }; // resolving the server for the bypass
    std::chrono::milliseconds probeBudget { 10000 }; // one latency probe after the orphan sweep
};

// The desktop tunnel engine. Connecting runs the "xray" core as a local SOCKS proxy, then
// "sing-box" as root (through "sudo -S") on a TUN device with a configuration patched from the
// shipped template, then points the system DNS at public resolvers. It also runs throw-away
// cores that measure server latency.
//
// Everything runs on the thread's event loop. The owner keeps connect and disconnect from
// overlapping, keeps the engine alive while any of its operations is running, and hears of the
// engine only through the two callbacks.
class DesktopTunnel
{
public:
    using LogCallback = std::function<void(const QString &)>;
    using StatusCallback = std::function<void(const DesktopTunnelStatus &)>;
    using json = nlohmann::ordered_json;

    static constexpr int preferredSocksPort = 10808;
    static constexpr int preferredApiPort = 10085;
    static constexpr int tunListenerPort = 10814;

    DesktopTunnel(LogCallback onLog, StatusCallback onStatus, DesktopTunnelLimits limits = {});
    ~DesktopTunnel();
    DesktopTunnel(const DesktopTunnel &) = delete;
    DesktopTunnel &operator=(const DesktopTunnel &) = delete;

    // Brings the tunnel up; reports connected or disconnected through the status callback.
    // Raises DesktopTunnelException(xrayNotReady) when the core's SOCKS port never answered,
    // or the error of the TUN stage ("sing-box TUN did not come up", ...).
    QCoro::Task<> connect(DesktopConnectOptions options);
    // Restores DNS, stops sing-box and the core; reports disconnected. Never raises for a
    // process that is not there.
    QCoro::Task<> disconnect();

    // The TUN stage alone: a non-empty proxy text starts it, the empty text stops it.
    QCoro::Task<> runMacTunnel(QString proxy, MacTunnelOptions options = {});
    // Copies the template to "tun.json" and patches it for this connection. Never raises.
    QCoro::Task<> patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled);

    // The delay of one HTTPS request through a throw-away core for `link`, in milliseconds, or
    // -1 when anything fails. Any number may run at once.
    QCoro::Task<int> probeLink(QString link);
    // Kills every running probe core (at quit).
    void stopProbes();

    int socksPort() const { return socksPort_; }
    bool hasCoreProcess() const { return xrayProcess_ != nullptr; }
    bool hasTunProcess() const { return singBoxProcess_ != nullptr; }
    int runningProbeCount() const { return static_cast<int>(probes_.size()); }

    // Pure steps, public for tests.
    static QString rewritePorts(const QString &config, int apiPort, int socksPort);
    static void applyRuleSetBypass(
        json &config, const QStringList &tags, const QString &assetDir, const LogCallback &log);
    static void applyIpv6Policy(json &config, bool ipv6Enabled);
    // The probe core's configuration: the link's profile without API, one HTTP inbound on
    // `port`, compact JSON. Raises the link's LinkFormatError.
    static std::string probeProfile(const QString &link, int port);
    // `text` with every character that is special in a regular expression escaped.
    static QString escapeRegex(const QString &text);

private:
    void log(const QString &line) const;
    void report(DesktopConnectionState state) const;

    int pickFreePort(int preferred) const;
    QCoro::Task<> runXRay(QString config);
    QCoro::Task<bool> waitForXraySocks();
    void stopXRay();

    QCoro::Task<> runSingBox(std::optional<QString> password);
    QCoro::Task<bool> waitForMacTunReady();
    QCoro::Task<> stopSingBox(std::optional<QString> password);
    QCoro::Task<QStringList> lookUpForBypass(QString host) const;

    static int ephemeralPort();
    QCoro::Task<> killOrphanProbes(QString executable);
    QCoro::Task<bool> waitForProbePort(
        int port, std::chrono::steady_clock::time_point deadline, std::shared_ptr<bool> exited) const;
    QCoro::Task<int> httpDelayVia(int port, std::chrono::steady_clock::time_point deadline) const;

    LogCallback onLog_;
    StatusCallback onStatus_;
    DesktopTunnelLimits limits_;
    std::unique_ptr<QObject> owner_; // parent of the child processes
    QProcess *xrayProcess_ = nullptr;
    QProcess *singBoxProcess_ = nullptr;
    QString singBoxExecutable_;
    std::optional<QString> sudoPassword_;
    int socksPort_ = preferredSocksPort;
    QSet<QProcess *> probes_;
    std::unique_ptr<OnceEvent> orphanSweep_;
};

} // namespace corvane
