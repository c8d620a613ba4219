#pragma once

#include "engine/desktoptunnelexception.h"
#include "engine/desktoptunnelstatus.h"
#include "engine/enginelog.h"
#include "engine/latencyprobes.h"
#include "engine/probestop.h"
#include "links/sharelink.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// What a connect needs, by name:
//   engine.connect({.bypassRuleSets = tags, .link = ShareLink::parse(text), .ipv6Enabled = v6,
//                   .sudoPassword = password, .vlessUrl = text});
struct DesktopConnectOptions
{
    QStringList bypassRuleSets {}; // rule-set tags routed around the tunnel ("geoip-ru", ...)
    // The parsed link; the engine compiles it once it has chosen the local ports.
    std::shared_ptr<const links::ShareLink> link {};
    bool ipv6Enabled = true;
    QString sudoPassword {}; // the administrator password, where the engine needs one
    QString vlessUrl {}; // the server's share link
};

// What differs by platform: how the machine is routed through the proxy, what is privileged,
// which cores run, and what a crash leaves behind. Start-up picks one implementation; the
// tunnel service only ever talks to this.
//
// The engine hears of its owner through the two callbacks given at construction and reports
// every change of the tunnel through the status callback, including a tunnel that fell down by
// itself (a disconnected status with `loss` set). Connect and disconnect may be called in any
// order; the engine serialises them.
class TunnelEngine
{
public:
    using LogCallback = EngineLog;
    using StatusCallback = std::function<void(const DesktopTunnelStatus &)>;

    virtual ~TunnelEngine() = default;

    // Brings the tunnel up and reports connected, or raises (DesktopTunnelException, a
    // CoreUnsupportedError, or the error of a stage) with nothing left running.
    virtual QCoro::Task<> connect(DesktopConnectOptions options) = 0;
    // Takes the tunnel down and reports disconnected. Never raises for what is not there.
    virtual QCoro::Task<> disconnect() = 0;
    // At start-up: undoes what an earlier run left behind. True when nothing is left.
    virtual QCoro::Task<bool> recoverEarlierSession(std::optional<QString> password) = 0;
    // Whether an earlier run left something for recoverEarlierSession to undo.
    virtual bool hasEarlierSession() const = 0;
    // The program must end now: stop what runs without waiting.
    virtual void abandon() = 0;

    // Whether connect needs the administrator password (sudoPassword); the service asks for
    // one only then.
    virtual bool needsAdministratorPassword() const = 0;

    // Latency probes, the same on every platform; only the core they run differs.
    // The delay of one HTTPS request through `link`'s server in milliseconds, or -1.
    QCoro::Task<int> probeLink(QString link)
    {
        const int delay = co_await latencyProbes().probe(std::move(link));
        co_return delay;
    }
    // Measures a group: every link gets one result through `observer`, as it arrives, and the
    // task ends when all are told. `stop` ends the group at once (its untold results are -1).
    QCoro::Task<> probeLinks(QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop)
    {
        co_await latencyProbes().probeLinks(std::move(links), std::move(observer), std::move(stop));
    }
    // Stops every probe at once (quitting); later probes give -1.
    void stopProbes() { latencyProbes().stopAll(); }
    int runningProbeCount() const { return latencyProbes().runningCount(); }

    // Whether a proxy core or a TUN stage of this engine is running now (tests, shutdown).
    virtual bool hasCoreProcess() const = 0;
    virtual bool hasTunProcess() const = 0;

protected:
    // The engine's probes, alive as long as the engine.
    virtual LatencyProbes &latencyProbes() const = 0;
};

} // namespace corvane
