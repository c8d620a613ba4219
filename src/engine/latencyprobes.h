#pragma once

#include "engine/corelocator.h"
#include "engine/enginelog.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QProcess;

namespace corvane {

class OnceEvent;
class ProbeStop;
struct ProbeServer;

// The core that probes run, and how the cores of an earlier run are recognised.
struct ProbeCore
{
    enum class Leftovers {
        // The executable is ours alone (the packager's folder): its probe command line says it all.
        byCommandLine,
        // A shared executable (/usr/bin/v2ray): only processes carrying our marker are ours.
        byMarker,
    };

    FoundCore core;
    QString assetDir; // working directory and XRAY_LOCATION_ASSET; empty for neither
    Leftovers leftovers = Leftovers::byMarker;
};

// Gives the core to probe with; none when there is none.
using ProbeCoreSource = std::function<QCoro::Task<std::optional<ProbeCore>>()>;

// What a group probe tells as it goes: a server's measurement began, or ended with its delay in
// milliseconds (-1: no answer). Indexes are into the list of links given.
struct ProbeObserver
{
    std::function<void(int index)> started;
    std::function<void(int index, int delay)> finished;
};

struct ProbeLimits
{
    std::chrono::milliseconds budget { 10000 }; // one server, its core's start-up included
    std::chrono::milliseconds commandLimit { 10000 }; // pkill, a configuration test
    int serversPerCore = 250;
    int maxCores = 4; // probe cores at once, configuration tests included
    int maxRequests = 256; // requests in flight at once
};

// Server latency through throw-away cores. A group is measured by a few cores at once, each
// hosting many servers (an HTTP inbound per server, routed to that server's outbound); one HTTPS
// request is timed through each server's own inbound, within the server's own budget.
class LatencyProbes
{
public:
    using LogCallback = EngineLog;

    // Probes with the packager's "xray" (the macOS bundle).
    LatencyProbes(QObject *owner, LogCallback log, std::chrono::milliseconds budget,
        std::chrono::milliseconds commandLimit);
    LatencyProbes(QObject *owner, LogCallback log, ProbeCoreSource source, ProbeLimits limits = {});
    ~LatencyProbes();

    // The packager's "xray", taken to be Xray-core without asking it.
    static ProbeCoreSource bundledXray();
    // Whatever CoreLocator finds (the packager's folder, then xray and v2ray on PATH).
    static ProbeCoreSource locatedCore();

    // The delay in milliseconds, or -1 when anything fails.
    QCoro::Task<int> probe(QString link);
    // Measures every link, telling each result as it arrives; ends when all are told. Every
    // link gets exactly one `finished`. `stop`, when it fires, ends the group at once (all
    // untold results are -1) and kills its cores.
    QCoro::Task<> probeLinks(QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop = {});
    // Kills every probe core, those still starting included; later probes give -1 at once.
    void stopAll();
    int runningCount() const { return static_cast<int>(running_.size()); }

    // The probe core's configuration: the link's profile without API, one HTTP inbound on
    // `port`, compact JSON. Raises the link's LinkFormatError.
    static std::string probeProfile(const QString &link, int port);
    // `text` with every character that is special in a regular expression escaped.
    static QString escapeRegex(const QString &text);
    // The arguments that run a core on a configuration from standard input, or only test it.
    static QStringList runArguments(const links::CoreInfo &core, bool testOnly = false);
    // The environment entry that marks our probe cores of a shared executable.
    static QString markerName();

private:
    struct Group;
    struct Batch;
    class Slots;

    void log(const LogArea &area, const QString &message) const;
    QCoro::Task<> sweepOnce(ProbeCore core);
    QCoro::Task<> killOrphans(ProbeCore core);
    QCoro::Task<> runBatch(std::shared_ptr<Group> group, std::vector<int> members, int attempt);
    QCoro::Task<> measure(std::shared_ptr<Group> group, std::shared_ptr<Batch> batch, std::size_t slot);
    // The members whose configuration the core refuses, each logged with its reason.
    QCoro::Task<std::vector<int>> rejectedAmong(std::shared_ptr<Group> group, std::vector<int> members);
    QCoro::Task<bool> waitForPort(
        int port, std::chrono::steady_clock::time_point deadline, std::shared_ptr<bool> exited, const ProbeStop *stop) const;
    QProcess *startCore(Group &group);
    void endCore(QProcess *process);

    QObject *owner_;
    LogCallback log_;
    ProbeCoreSource source_;
    ProbeLimits limits_;
    QSet<QProcess *> running_;
    QSet<QProcess *> spawned_; // until deleted
    std::unique_ptr<OnceEvent> orphanSweep_;
    std::unique_ptr<Slots> coreSlots_;
    std::unique_ptr<Slots> requestSlots_;
    std::shared_ptr<ProbeStop> quit_;
    bool stopped_ = false;
    bool quietWithoutCore_ = false;
    std::chrono::steady_clock::time_point nextRequest_ {};
};

} // namespace corvane
