#include "engine/latencyprobes.h"

#include "base/async.h"
#include "links/coreunsupportederror.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "engine/commandrunner.h"
#include "engine/httpdelay.h"
#include "engine/outputlines.h"
#include "engine/probebatch.h"
#include "engine/probestop.h"
#include "engine/runtimedirs.h"
#include "engine/signalwait.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

#include <cerrno>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto probeAttemptTimeout = 300ms;
constexpr auto probeAttemptPause = 100ms;
constexpr int probeOutputLines = 20;
// Work done between two chances for the window to draw.
constexpr int compileChunk = 10;
// Long enough for the window to take its frame; a zero timer comes round before the frame does.
constexpr auto drawPause = 4ms;
// Requests start one by one at this pace, whatever their core: TLS handshakes run on this
// thread, and a thousand at once would both stall the window and slow each other down, which
// would show as longer delays than the servers have.
constexpr auto requestPace = 3ms;

QString coreName(const ProbeCore &core)
{
    return QFileInfo(core.core.path).fileName();
}

// Whether 127.0.0.1:`port` takes a connection within the attempt's time; cut short by `stop`.
QCoro::Task<bool> portAnswers(quint16 port, const ProbeStop *stop)
{
    QTcpSocket socket;
    SignalWait wait;
    wait.on(&socket, &QTcpSocket::connected);
    wait.on(&socket, &QTcpSocket::errorOccurred);
    if (stop)
        wait.on(stop, &ProbeStop::stopped);
    socket.connectToHost(QHostAddress::LocalHost, port);
    co_await wait.wait(probeAttemptTimeout);
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

QCoro::Task<> pause(std::chrono::milliseconds time, const ProbeStop *stop)
{
    SignalWait wait;
    if (stop)
        wait.on(stop, &ProbeStop::stopped);
    co_await wait.wait(time);
}

QString lastLine(const QStringList &lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    }
    return {};
}

} // namespace

// A counting semaphore on the event loop. A waiter that is stopped leaves the queue.
class LatencyProbes::Slots
{
public:
    explicit Slots(int count)
        : free_(std::max(1, count))
    { }

    // True with a slot the caller must release; false when `stop` fired first.
    QCoro::Task<bool> acquire(std::shared_ptr<ProbeStop> stop)
    {
        if (stop && stop->isStopped())
            co_return false;
        if (free_ > 0) {
            --free_;
            co_return true;
        }
        auto waiter = std::make_shared<Waiter>();
        waiters_.push_back(waiter);
        SignalWait wait;
        wait.on(&waiter->granted, &OnceEvent::fired);
        if (stop)
            wait.on(stop.get(), &ProbeStop::stopped);
        co_await wait.wait();
        if (waiter->granted.hasFired())
            co_return true;
        waiter->abandoned = true;
        co_return false;
    }

    void release()
    {
        while (!waiters_.empty()) {
            std::shared_ptr<Waiter> next = waiters_.front();
            waiters_.pop_front();
            if (!next->abandoned) {
                next->granted.fire();
                return;
            }
        }
        ++free_;
    }

private:
    struct Waiter
    {
        OnceEvent granted;
        bool abandoned = false;
    };
    int free_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

// One call of probeLinks: its links compiled for the core, who has been told, and its cut.
struct LatencyProbes::Group
{
    ProbeCore core;
    QString checkUrl;
    std::vector<ProbeServer> servers; // by member
    std::vector<int> linkOf; // member -> index of its link
    ProbeObserver observer;
    std::vector<bool> told; // by link
    int untold = 0;
    OnceEvent done;
    std::shared_ptr<ProbeStop> cut = std::make_shared<ProbeStop>();
    std::shared_ptr<ProbeStop> callerStop;
    QSet<QProcess *> processes;
    std::set<int> ports; // held by this group's running cores

    void tell(int link, int delay)
    {
        if (link < 0 || link >= int(told.size()) || told[std::size_t(link)])
            return;
        told[std::size_t(link)] = true;
        if (observer.finished)
            observer.finished(link, delay);
        if (--untold == 0)
            done.fire();
    }
    void tellMembers(const std::vector<int> &members, int delay)
    {
        for (int member : members)
            tell(linkOf[std::size_t(member)], delay);
    }
    std::vector<const ProbeServer *> serversOf(const std::vector<int> &members) const
    {
        std::vector<const ProbeServer *> result;
        for (int member : members)
            result.push_back(&servers[std::size_t(member)]);
        return result;
    }
};

// One core and the servers it hosts.
struct LatencyProbes::Batch
{
    std::vector<int> members;
    std::vector<int> ports;
    Clock::time_point coreStart;
    Clock::duration startup {};
    int running = 0;
    OnceEvent allDone;
};

LatencyProbes::LatencyProbes(
    QObject *owner, LogCallback log, std::chrono::milliseconds budget, std::chrono::milliseconds commandLimit)
    : LatencyProbes(owner, std::move(log), bundledXray(), ProbeLimits { .budget = budget, .commandLimit = commandLimit })
{
    // A bundle without its resources is told elsewhere.
    quietWithoutCore_ = true;
}

LatencyProbes::LatencyProbes(QObject *owner, LogCallback log, ProbeCoreSource source, ProbeLimits limits)
    : owner_(owner)
    , log_(std::move(log))
    , source_(std::move(source))
    , limits_(limits)
    , coreSlots_(std::make_unique<Slots>(limits.maxCores))
    , requestSlots_(std::make_unique<Slots>(limits.maxRequests))
    , quit_(std::make_shared<ProbeStop>())
{ }

LatencyProbes::~LatencyProbes()
{
    // Whatever still waits wakes now, while everything it touches is still here.
    stopAll();
    // A core that ends later must not wake a step that would find us gone.
    const QSet<QProcess *> spawned = std::exchange(spawned_, {});
    for (QProcess *process : spawned) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() != QProcess::NotRunning)
            process->kill();
        process->deleteLater();
    }
}

ProbeCoreSource LatencyProbes::bundledXray()
{
    return []() -> QCoro::Task<std::optional<ProbeCore>> {
        const std::optional<QString> resources = co_await bundledResourcesDir();
        if (!resources)
            co_return std::nullopt;
        ProbeCore core { .core = FoundCore { *resources + QStringLiteral("/xray"), links::CoreInfo {} },
            .assetDir = assetDirOf(*resources),
            .leftovers = ProbeCore::Leftovers::byCommandLine };
        co_return core;
    };
}

ProbeCoreSource LatencyProbes::locatedCore()
{
    return []() -> QCoro::Task<std::optional<ProbeCore>> {
        std::optional<QString> resources;
        try {
            resources = co_await bundledResourcesDir();
        } catch (...) {
            // No resource plug-in (a build-tree run): PATH alone.
        }
        const std::optional<FoundCore> found = co_await CoreLocator::find(resources);
        if (!found)
            co_return std::nullopt;
        const bool packaged = resources && found->path.startsWith(*resources + QLatin1Char('/'));
        ProbeCore core { .core = *found,
            .assetDir = packaged ? assetDirOf(*resources) : QString(),
            .leftovers = packaged ? ProbeCore::Leftovers::byCommandLine : ProbeCore::Leftovers::byMarker };
        co_return core;
    };
}

void LatencyProbes::log(const LogArea &area, const QString &message) const
{
    if (log_)
        log_(area, message);
}

std::string LatencyProbes::probeProfile(const QString &link, int port)
{
    std::shared_ptr<const links::ShareLink> parsed = links::ShareLink::parse(link.toStdString());
    json config = links::XrayProfile(parsed, false).toJson();
    // Replaces the whole array, so inbounds that came with the profile are dropped and the core
    // listens only on this probe's port.
    config["inbounds"] = json::array({ json { { "tag", "in_probe" }, { "listen", "127.0.0.1" }, { "port", port },
        { "protocol", "http" }, { "settings", json::object() } } });
    return config.dump();
}

QString LatencyProbes::escapeRegex(const QString &text)
{
    // pkill -f reads its pattern as a regular expression. A folder named a.b becomes a\.b;
    // unescaped, the dot would also match a folder named axb.
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QStringList LatencyProbes::runArguments(const links::CoreInfo &core, bool testOnly)
{
    // v2ray 4.x has no "run" command.
    if (core.kind == links::CoreInfo::Kind::V2Ray) {
        if (testOnly)
            return { QStringLiteral("-test"), QStringLiteral("-config"), QStringLiteral("stdin:") };
        return { QStringLiteral("-config"), QStringLiteral("stdin:") };
    }
    if (testOnly)
        return { QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-c"), QStringLiteral("stdin:") };
    return { QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:") };
}

QString LatencyProbes::markerName()
{
    return QStringLiteral("CORVANE_PROBE_OWNER");
}

QCoro::Task<> LatencyProbes::sweepOnce(ProbeCore core)
{
    if (!orphanSweep_) {
        orphanSweep_ = std::make_unique<OnceEvent>();
        fireAndForget([](LatencyProbes *self, ProbeCore found) -> QCoro::Task<> {
            OnceEvent *done = self->orphanSweep_.get();
            try {
                co_await self->killOrphans(std::move(found));
            } catch (...) { }
            done->fire();
        }(this, std::move(core)));
    }
    co_await orphanSweep_->wait();
}

QCoro::Task<> LatencyProbes::killOrphans(ProbeCore core)
{
    if (core.leftovers == ProbeCore::Leftovers::byCommandLine) {
        // Cores of an earlier run of this very executable; the user's own rights are enough.
        const QStringList arguments { QStringLiteral("-KILL"), QStringLiteral("-f"),
            escapeRegex(core.core.path) + QLatin1Char(' ') + runArguments(core.core.info).join(QLatin1Char(' ')) };
        const CommandResult swept
            = co_await CommandRunner::run(QStringLiteral("pkill"), arguments, std::nullopt, false, limits_.commandLimit);
        if (swept.started && !swept.finished)
            log(lc::engineProbe,
                QStringLiteral("pkill of earlier probe cores timed out after %1 ms").arg(limits_.commandLimit.count()));
        co_return;
    }
    // A shared executable: only cores that carry our marker, and whose program is gone.
    const QByteArray marker = markerName().toUtf8() + '=';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int read = 0;
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // A busy machine has thousands of processes: let the window draw in between.
        if (++read % 50 == 0)
            co_await pause(0ms, nullptr);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = environ.read(1 << 20);
        qsizetype at = text.startsWith(marker) ? 0 : text.indexOf('\0' + marker);
        if (at < 0)
            continue;
        at += text.startsWith(marker) ? marker.size() : marker.size() + 1;
        const qint64 ownerPid = text.mid(at, text.indexOf('\0', at) - at).toLongLong();
        if (ownerPid <= 0 || ownerPid == QCoreApplication::applicationPid())
            continue;
        if (::kill(static_cast<pid_t>(ownerPid), 0) == 0 || errno != ESRCH)
            continue;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    co_return;
}

QProcess *LatencyProbes::startCore(Group &group)
{
    auto *process = new QProcess(owner_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!group.core.assetDir.isEmpty()) {
        process->setWorkingDirectory(group.core.assetDir);
        environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), group.core.assetDir);
    }
    if (group.core.leftovers == ProbeCore::Leftovers::byMarker)
        environment.insert(markerName(), QString::number(QCoreApplication::applicationPid()));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Registered before it starts, so that a stop finds a core that is still starting.
    running_.insert(process);
    spawned_.insert(process);
    QObject::connect(process, &QObject::destroyed, process, [this, process] { spawned_.remove(process); });
    group.processes.insert(process);
    return process;
}

void LatencyProbes::endCore(QProcess *process)
{
    running_.remove(process);
    if (process->state() != QProcess::NotRunning)
        process->kill();
    CommandRunner::disposeWhenFinished(process);
}

QCoro::Task<int> LatencyProbes::probe(QString link)
{
    auto result = std::make_shared<int>(-1);
    ProbeObserver observer;
    observer.finished = [result](int, int delay) { *result = delay; };
    QStringList one;
    one.append(std::move(link));
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<> group = probeLinks(std::move(one), std::move(observer));
    co_await std::move(group);
    co_return *result;
}

QCoro::Task<> LatencyProbes::probeLinks(QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop)
{
    auto group = std::make_shared<Group>();
    group->observer = std::move(observer);
    group->told.assign(std::size_t(links.size()), false);
    group->untold = int(links.size());
    group->callerStop = stop;
    if (links.isEmpty())
        co_return;
    if (stopped_ || (stop && stop->isStopped())) {
        for (int i = 0; i < links.size(); ++i)
            group->tell(i, -1);
        co_return;
    }

    // A stop ends the group at once: its cores die and every untold result is -1.
    std::weak_ptr<Group> weak = group;
    QObject::connect(quit_.get(), &ProbeStop::stopped, group->cut.get(), &ProbeStop::stop);
    if (stop)
        QObject::connect(stop.get(), &ProbeStop::stopped, group->cut.get(), &ProbeStop::stop);
    QObject::connect(group->cut.get(), &ProbeStop::stopped, group->cut.get(), [this, weak] {
        const std::shared_ptr<Group> cutGroup = weak.lock();
        if (!cutGroup)
            return;
        for (QProcess *process : std::as_const(cutGroup->processes)) {
            running_.remove(process);
            if (process->state() != QProcess::NotRunning)
                process->kill();
        }
        for (int i = 0; i < int(cutGroup->told.size()); ++i)
            cutGroup->tell(i, -1);
    });

    std::optional<ProbeCore> core;
    try {
        core = co_await source_();
    } catch (...) {
        core.reset();
    }
    if (group->cut->isStopped())
        co_return;
    if (!core) {
        if (!quietWithoutCore_)
            log(lc::engineProbe, QStringLiteral("no proxy core to probe with"));
        for (int i = 0; i < links.size(); ++i)
            group->tell(i, -1);
        co_return;
    }
    group->core = *core;
    group->checkUrl = connectivityCheckUrl();
    co_await sweepOnce(*core);
    if (group->cut->isStopped())
        co_return;

    // Cores start as soon as their servers are compiled, while later ones still are.
    const int perCore = std::max(1, limits_.serversPerCore);
    const int batches = (int(links.size()) + perCore - 1) / perCore;
    const int size = (int(links.size()) + batches - 1) / batches;
    std::vector<int> pending;
    for (int i = 0; i < links.size(); ++i) {
        // A thousand links take a while to compile: let the window draw in between.
        if (i > 0 && i % compileChunk == 0) {
            co_await pause(drawPause, group->cut.get());
            if (group->cut->isStopped())
                co_return;
        }
        try {
            group->servers.push_back(ProbeServer::compile(links[i], core->core.info));
            group->linkOf.push_back(i);
            pending.push_back(int(group->servers.size()) - 1);
        } catch (const links::CoreUnsupportedError &error) {
            // The reason names a feature and the core, never the key.
            log(lc::engineProbe, QStringLiteral("not measured: ") + QString::fromUtf8(error.what()));
            group->tell(i, -1);
        } catch (const std::exception &) {
            // The compiler's text quotes the link, and with it the user's key.
            log(lc::engineProbe, QStringLiteral("unusable link"));
            group->tell(i, -1);
        }
        if (int(pending.size()) == size || (i + 1 == links.size() && !pending.empty()))
            fireAndForget(runBatch(group, std::exchange(pending, {}), 0));
    }
    co_await group->done.wait();
}

QCoro::Task<> LatencyProbes::runBatch(std::shared_ptr<Group> group, std::vector<int> members, int attempt)
{
    const bool granted = co_await coreSlots_->acquire(group->cut);
    if (!granted) {
        group->tellMembers(members, -1);
        co_return;
    }
    struct SlotRelease
    {
        Slots *pool;
        bool held = true;
        void release()
        {
            if (held)
                pool->release();
            held = false;
        }
        ~SlotRelease() { release(); }
    } slot { coreSlots_.get() };

    // Each core's set-up (ports, configuration, start) in a turn of its own, between frames.
    co_await pause(drawPause, group->cut.get());
    if (group->cut->isStopped() || stopped_) {
        group->tellMembers(members, -1);
        co_return;
    }

    auto batch = std::make_shared<Batch>();
    batch->members = members;
    std::string config;
    try {
        std::set<int> taken = group->ports;
        batch->ports = distinctFreePorts(members.size(), taken);
        std::vector<ProbeServer> servers;
        for (int member : members)
            servers.push_back(group->servers[std::size_t(member)]);
        config = probeBatchConfig(servers, batch->ports).dump();
    } catch (const std::exception &error) {
        log(lc::engineProbe, QStringLiteral("no probe core: ") + QString::fromUtf8(error.what()));
        group->tellMembers(members, -1);
        co_return;
    }
    for (int port : batch->ports)
        group->ports.insert(port);
    struct PortRelease
    {
        std::shared_ptr<Group> group;
        std::vector<int> ports;
        ~PortRelease()
        {
            for (int port : ports)
                group->ports.erase(port);
        }
    } portRelease { group, batch->ports };

    QProcess *process = startCore(*group);
    auto exited = std::make_shared<bool>(false);
    auto output = std::make_shared<QStringList>();
    OutputLines::forward(process, QProcess::StandardOutput, [output](const QString &line) {
        if (output->size() < probeOutputLines)
            output->append(line);
    });
    QObject::connect(process, &QProcess::finished, process, [exited] { *exited = true; });
    const QString name = coreName(group->core);
    const bool started = co_await CommandRunner::start(process, group->core.core.path, runArguments(group->core.core.info));
    if (!started || group->cut->isStopped()) {
        if (!started && !group->cut->isStopped())
            log(lc::engineProbe, name + QStringLiteral(" start failed: ") + process->errorString());
        group->processes.remove(process);
        endCore(process);
        group->tellMembers(members, -1);
        co_return;
    }
    process->write(QByteArray::fromStdString(config));
    process->closeWriteChannel();
    batch->coreStart = Clock::now();

    // The core opens its inbounds in order: the last one answering means all are up.
    const bool up = co_await waitForPort(batch->ports.back(), batch->coreStart + limits_.budget, exited, group->cut.get());
    if (group->cut->isStopped()) {
        group->processes.remove(process);
        endCore(process);
        co_return;
    }
    if (!up) {
        group->processes.remove(process);
        endCore(process);
        const auto scrubbed = [&](const QStringList &lines, const std::vector<int> &whose) {
            QStringList clean;
            for (const QString &line : lines)
                clean << QString::fromStdString(scrubSecrets(line.toStdString(), group->serversOf(whose)));
            return clean.join(QStringLiteral(" | "));
        };
        if (!*exited) {
            // Silent until the budget ran out: nothing to say.
            group->tellMembers(members, -1);
            co_return;
        }
        if (members.size() == 1) {
            log(lc::engineProbe, name + QStringLiteral(" exited: ") + scrubbed(*output, members));
            group->tellMembers(members, -1);
            co_return;
        }
        // One bad server stops the whole core: find it (them) and run the rest again.
        const std::vector<int> rejected = co_await rejectedAmong(group, members);
        if (group->cut->isStopped())
            co_return;
        std::vector<int> rest;
        for (int member : members) {
            if (std::find(rejected.cbegin(), rejected.cend(), member) == rejected.cend())
                rest.push_back(member);
        }
        if (rejected.empty() && attempt > 0) {
            log(lc::engineProbe, name + QStringLiteral(" exited: ") + scrubbed(*output, members));
            group->tellMembers(members, -1);
            co_return;
        }
        slot.release();
        // Nobody to blame (a port taken in between, say): once more on other ports.
        if (!rest.empty())
            co_await runBatch(group, std::move(rest), rejected.empty() ? attempt + 1 : attempt);
        co_return;
    }

    batch->startup = Clock::now() - batch->coreStart;
    batch->running = int(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
        fireAndForget(measure(group, batch, k));
    co_await batch->allDone.wait();
    group->processes.remove(process);
    endCore(process);
}

QCoro::Task<> LatencyProbes::measure(std::shared_ptr<Group> group, std::shared_ptr<Batch> batch, std::size_t slot)
{
    const int link = group->linkOf[std::size_t(batch->members[slot])];
    const bool granted = co_await requestSlots_->acquire(group->cut);
    int delay = -1;
    if (granted) {
        const auto now = Clock::now();
        const auto turn = std::max(now, nextRequest_);
        nextRequest_ = turn + requestPace;
        if (turn > now)
            co_await pause(std::chrono::duration_cast<std::chrono::milliseconds>(turn - now), group->cut.get());
    }
    if (granted && !group->cut->isStopped()) {
        // Each server has its own budget: the core's start-up and its own request. One that
        // waited for a free request starts its count when it gets one.
        const auto begun = std::max(batch->coreStart, Clock::now() - batch->startup);
        if (group->observer.started && !group->cut->isStopped())
            group->observer.started(link);
        try {
            delay = co_await httpDelayThrough(static_cast<quint16>(batch->ports[slot]), QUrl(group->checkUrl),
                begun + limits_.budget, group->cut.get());
        } catch (...) {
            delay = -1;
        }
    }
    if (granted)
        requestSlots_->release();
    group->tell(link, group->cut->isStopped() ? -1 : delay);
    if (--batch->running == 0)
        batch->allDone.fire();
}

QCoro::Task<std::vector<int>> LatencyProbes::rejectedAmong(std::shared_ptr<Group> group, std::vector<int> members)
{
    if (members.empty() || group->cut->isStopped())
        co_return std::vector<int> {};
    std::vector<ProbeServer> servers;
    std::vector<int> ports;
    for (std::size_t k = 0; k < members.size(); ++k) {
        servers.push_back(group->servers[std::size_t(members[k])]);
        // Only checked, never bound.
        ports.push_back(20000 + int(k));
    }
    const QByteArray config = QByteArray::fromStdString(probeBatchConfig(servers, ports).dump());

    QProcess *process = startCore(*group);
    auto output = std::make_shared<QStringList>();
    OutputLines::forward(process, QProcess::StandardOutput, [output](const QString &line) {
        if (output->size() < probeOutputLines)
            output->append(line);
    });
    SignalWait finished;
    finished.on(process, &QProcess::finished);
    finished.on(group->cut.get(), &ProbeStop::stopped);
    const bool started = co_await CommandRunner::start(process, group->core.core.path,
        runArguments(group->core.core.info, true));
    bool refused = false;
    if (started && !group->cut->isStopped()) {
        process->write(config);
        process->closeWriteChannel();
        const bool ended = co_await finished.wait(limits_.commandLimit);
        refused = ended && process->state() == QProcess::NotRunning && CommandRunner::exitCodeOf(*process) != 0;
    }
    group->processes.remove(process);
    endCore(process);
    if (!refused || group->cut->isStopped())
        co_return std::vector<int> {};

    if (members.size() == 1) {
        const ProbeServer &server = group->servers[std::size_t(members.front())];
        const std::string reason = scrubSecrets(lastLine(*output).toStdString(), group->serversOf(members));
        log(lc::engineProbe,
            coreName(group->core) + QStringLiteral(" rejected the server ") + QString::fromStdString(server.where)
                + QStringLiteral(": ") + QString::fromStdString(reason));
        group->tellMembers(members, -1);
        co_return members;
    }
    const std::size_t half = members.size() / 2;
    std::vector<int> left(members.begin(), members.begin() + std::ptrdiff_t(half));
    std::vector<int> right(members.begin() + std::ptrdiff_t(half), members.end());
    std::vector<int> rejected = co_await rejectedAmong(group, std::move(left));
    const std::vector<int> more = co_await rejectedAmong(group, std::move(right));
    rejected.insert(rejected.end(), more.begin(), more.end());
    co_return rejected;
}

void LatencyProbes::stopAll()
{
    stopped_ = true;
    quit_->stop();
    for (QProcess *process : std::as_const(running_)) {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    running_.clear();
}

QCoro::Task<bool> LatencyProbes::waitForPort(
    int port, Clock::time_point deadline, std::shared_ptr<bool> exited, const ProbeStop *stop) const
{
    for (;;) {
        if (Clock::now() >= deadline || *exited || stopped_ || (stop && stop->isStopped()))
            co_return false;
        const bool answered = co_await portAnswers(static_cast<quint16>(port), stop);
        if (answered)
            co_return true;
        co_await pause(probeAttemptPause, stop);
    }
}

} // namespace corvane
