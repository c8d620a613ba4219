#pragma once

#include "engine/corelocator.h"
#include "engine/privilegedside.h"
#include "engine/tunnelengine.h"

#include <QDBusConnection>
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

struct LinuxTunnelOptions
{
    // Where the root side runs. automatic: the helper when the system bus has it (running or
    // activatable), else this process when it runs as root and has a backend, else the connect
    // fails with helperMissing.
    enum class Side { automatic, helper, inProcess };
    Side side = Side::automatic;
    // The root side for a program that runs as root (see InProcessSide); none: never in-process.
    std::function<std::unique_ptr<PrivilegedBackend>()> inProcessBackend {};
    // The system bus; unset: QDBusConnection::systemBus().
    std::function<QDBusConnection()> systemBus {};
    // The packager's folder, searched first for a core; unset: the plug-in's resources folder.
    std::optional<QString> resourcesDir {};
    QString resolvConf = QStringLiteral("/etc/resolv.conf"); // read for the core's resolvers
    std::chrono::milliseconds versionLimit { 5000 }; // asking a core its version
    std::chrono::milliseconds hostLookupLimit { 4000 }; // resolving the server for the bypass set
    std::chrono::milliseconds helperCallLimit { 120000 }; // polkit may ask the user
    std::chrono::milliseconds busLimit { 2000 }; // the bus daemon's answer whether the helper is there
    std::chrono::milliseconds probeBudget { 10000 };
    std::chrono::milliseconds commandLimit { 10000 };
};

// The Linux engine: the machine's TCP and UDP go through nftables TPROXY into a dokodemo-door
// inbound of the found core (xray, else Debian's v2ray). The core's configuration is compiled
// here, as the user; the root side only gets parameters and that text. A key the core would run
// weaker than it says is refused (CoreUnsupportedError) before anything starts. No system DNS
// setting and no file outside the program's own folders is changed: DNS is captured instead.
class LinuxTunnel : public TunnelEngine
{
public:
    // The mark the core puts on its sockets; the root side lets such traffic out directly.
    static constexpr quint32 coreMark = 0x1c1;

    LinuxTunnel(LogCallback onLog, StatusCallback onStatus, LinuxTunnelOptions options = {});
    ~LinuxTunnel() override;
    LinuxTunnel(const LinuxTunnel &) = delete;
    LinuxTunnel &operator=(const LinuxTunnel &) = delete;

    // Raises LinuxTunnelError, CoreUnsupportedError or LinkFormatError with nothing running.
    QCoro::Task<> connect(DesktopConnectOptions options) override;
    QCoro::Task<> disconnect() override;
    // In-process only: removes the ip rule and route a killed run left. The helper cleans up
    // at its own start, and its reset needs an administrator, so it is not asked.
    QCoro::Task<bool> recoverEarlierSession(std::optional<QString> password) override;
    bool hasEarlierSession() const override;
    void abandon() override;
    // polkit decides; no password is ever asked for on Linux.
    bool needsAdministratorPassword() const override { return false; }

    bool hasCoreProcess() const override;
    bool hasTunProcess() const override { return false; }

    // The configuration the core runs for `options`, fitted to `core`; the tproxy port and the
    // resolvers as given. Raises CoreUnsupportedError, LinkFormatError.
    static std::string coreConfig(const DesktopConnectOptions &options, const links::CoreInfo &core, quint16 port,
        const QStringList &dnsServers, std::vector<std::string> *warnings = nullptr);
    // A port free for TCP and UDP on 127.0.0.1 now, from the ephemeral range; 0 when none.
    static quint16 pickTproxyPort();

protected:
    LatencyProbes &latencyProbes() const override { return *probes_; }

private:
    void log(const LogArea &area, const QString &message) const;
    void report(const DesktopTunnelStatus &status) const;
    QCoro::Task<> connectSteps(DesktopConnectOptions options);
    QCoro::Task<QStringList> serverAddresses(QString host) const;
    QCoro::Task<std::unique_ptr<PrivilegedSide>> chooseSide() const;
    bool canRunInProcess() const;
    QDBusConnection systemBus() const;
    void onLoss(const TunnelLoss &loss);

    LogCallback onLog_;
    StatusCallback onStatus_;
    LinuxTunnelOptions options_;
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<LatencyProbes> probes_;
    std::unique_ptr<PrivilegedSide> side_;
    std::shared_ptr<OnceEvent> lastOperation_;
    bool connecting_ = false;
    bool connectCancelled_ = false;
};

} // namespace corvane
