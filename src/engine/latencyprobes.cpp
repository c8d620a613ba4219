/*
 * Measures a server's delay by running a short-lived xray process with an HTTP inbound on a
 * loopback port and timing one request through it. A probe sweeps leftover cores, picks a port,
 * builds the configuration, starts the core, waits for the port, sends the request and cleans up.
 * The sweep is shared by the object's probes, while port, process and HTTP client belong to one
 * probe. stopAll() can run whenever a probe is suspended, so probe() looks at stopped_ again after
 * its waits.
 */
#include "engine/latencyprobes.h"

#include "base/async.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "engine/commandrunner.h"
#include "engine/loopbackports.h"
#include "engine/outputlines.h"
#include "engine/runtimedirs.h"
#include "engine/signalwait.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>

#include <stdexcept>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A silent port costs 300 ms for the attempt plus a 100 ms pause, so it is tried about every 400
// ms.
constexpr auto probeAttemptTimeout = 300ms;
constexpr auto probeAttemptPause = 100ms;
constexpr int probeOutputLines = 20;

int ephemeralPort()
{
    const quint16 port = LoopbackPorts::systemChosenPort();
    if (port == 0)
        throw std::runtime_error("no free local port on 127.0.0.1");
    return port;
}

} // namespace

LatencyProbes::LatencyProbes(
    QObject *owner, LogCallback log, std::chrono::milliseconds budget, std::chrono::milliseconds commandLimit)
    : owner_(owner)
    , log_(std::move(log))
    , budget_(budget)
    , commandLimit_(commandLimit)
{ }

LatencyProbes::~LatencyProbes() = default;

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

QCoro::Task<> LatencyProbes::killOrphans(QString executable)
{
    // Cores of an earlier run of this very executable; the user's own rights are enough.
    const QStringList arguments { QStringLiteral("-KILL"), QStringLiteral("-f"),
        escapeRegex(executable) + QStringLiteral(" run -c stdin:") };
    // The pattern ends in the same arguments that probe() starts its cores with, so the two must
    // change together. Only a timeout is logged; finding nothing to kill is a normal outcome.
    const CommandResult swept
        = co_await CommandRunner::run(QStringLiteral("pkill"), arguments, std::nullopt, false, commandLimit_);
    if (swept.started && !swept.finished)
        log(lc::engineProbe, QStringLiteral("pkill of earlier probe cores timed out after %1 ms").arg(commandLimit_.count()));
}

QCoro::Task<int> LatencyProbes::probe(QString link)
{
    if (stopped_)
        co_return -1;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    if (!resources || stopped_)
        co_return -1;
    const QString executable = *resources + QStringLiteral("/xray");
    const QString assetDir = assetDirOf(*resources);

    // The event is created before anything suspends, so a second probe finds it and waits instead
    // of sweeping again. A repeated sweep would kill cores that are already measuring, as their
    // command lines match too.
    if (!orphanSweep_) {
        orphanSweep_ = std::make_unique<OnceEvent>();
        // The lambda takes its values as parameters because those are copied into the coroutine's
        // frame; captures would vanish with the temporary lambda at the first suspension.
        fireAndForget([](LatencyProbes *self, QString path) -> QCoro::Task<> {
            OnceEvent *done = self->orphanSweep_.get();
            // Whatever the sweep raises is dropped so that fire() is still reached; otherwise the
            // waiting probes would never resume.
            try {
                co_await self->killOrphans(path);
            } catch (...) { }
            done->fire();
        }(this, executable));
    }
    co_await orphanSweep_->wait();
    if (stopped_)
        co_return -1;

    // Taken after the sweep, so a slow pkill does not use up the budget. The same deadline covers
    // start, port wait and request: with 10000 ms, a port that answers after 1500 ms leaves 8500
    // ms for the request.
    const auto deadline = std::chrono::steady_clock::now() + budget_;
    int port = 0;
    std::string config;
    try {
        port = ephemeralPort();
        config = probeProfile(link, port);
    } catch (const std::exception &) {
        // The compiler's text quotes the link, and with it the user's key.
        log(lc::engineProbe, QStringLiteral("unusable link"));
        co_return -1;
    }

    auto *process = new QProcess(owner_);
    process->setWorkingDirectory(assetDir);
    process->setProcessEnvironment(CommandRunner::environmentWith(QStringLiteral("XRAY_LOCATION_ASSET"), assetDir));
    // Shared with the signal handlers, which may still run after this coroutine has returned,
    // since a killed process reports its end later.
    auto exited = std::make_shared<bool>(false);
    auto output = std::make_shared<QStringList>();
    // Keeps the first 20 lines and drops the rest; they are logged only if the core exits before
    // its port answers.
    auto keep = [output](const QString &line) {
        if (output->size() < probeOutputLines)
            output->append(line);
    };
    OutputLines::forward(process, QProcess::StandardOutput, keep);
    OutputLines::forward(process, QProcess::StandardError, keep);
    QObject::connect(process, &QProcess::finished, process, [exited] { *exited = true; });
    // Registered before it starts, so that stopAll() finds a probe that is still starting.
    running_.insert(process);
    const QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:") };
    const bool started = co_await CommandRunner::start(process, executable, arguments);
    // stopAll() may have run during the start, so a core that did come up is killed here too.
    if (!started || stopped_) {
        if (!started)
            log(lc::engineProbe, QStringLiteral("xray start failed: ") + process->errorString());
        running_.remove(process);
        if (process->state() != QProcess::NotRunning)
            process->kill();
        CommandRunner::disposeWhenFinished(process);
        co_return -1;
    }

    int result = -1;
    try {
        // The configuration goes through stdin and so shows up neither in the process list nor in
        // a file. Closing the channel gives the core the end of input.
        process->write(QByteArray::fromStdString(config));
        process->closeWriteChannel();
        const bool portAnswered = co_await waitForPort(port, deadline, exited);
        if (portAnswered && !stopped_)
            result = co_await httpDelayVia(port, deadline);
        else if (*exited && !stopped_)
            log(lc::engineProbe, QStringLiteral("xray exited: ") + output->join(QStringLiteral(" | ")));
    } catch (...) {
        result = -1;
    }
    if (stopped_)
        result = -1;
    // Removing a process that stopAll() has already cleared from the set does nothing.
    running_.remove(process);
    if (process->state() != QProcess::NotRunning)
        process->kill();
    // Deleting a QProcess blocks until its program has ended, so disposal is left for later rather
    // than done here.
    CommandRunner::disposeWhenFinished(process);
    co_return result;
}

void LatencyProbes::stopAll()
{
    // Set before the kills, so that a probe woken by its core's death returns -1 without logging
    // the exit.
    stopped_ = true;
    for (QProcess *process : std::as_const(running_)) {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    running_.clear();
}

QCoro::Task<bool> LatencyProbes::waitForPort(
    int port, std::chrono::steady_clock::time_point deadline, std::shared_ptr<bool> exited) const
{
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline || *exited || stopped_)
            co_return false;
        const bool answered = co_await LoopbackPorts::answers(static_cast<quint16>(port), probeAttemptTimeout);
        if (answered)
            co_return true;
        co_await delay(probeAttemptPause);
    }
}

QCoro::Task<int> LatencyProbes::httpDelayVia(int port, std::chrono::steady_clock::time_point deadline) const
{
    const auto remaining
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An attempt begun just before the deadline can succeed just after it, so waitForPort() may
    // return true with no time left.
    if (remaining.count() <= 0)
        co_return -1;

    // One client per probe: its proxy is this probe's core, and it dies with the probe.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(port)));
    client.setTransferTimeout(static_cast<int>(remaining.count()));
    QNetworkRequest request { QUrl(connectivityCheckUrl()) };

    QElapsedTimer stopwatch;
    // Started only now, so the core's start and the port wait are not part of the delay.
    stopwatch.start();
    QNetworkReply *reply = client.get(request);
    SignalWait wait;
    wait.on(reply, &QNetworkReply::finished);
    int result = -1;
    const bool finished = co_await wait.wait(remaining);
    if (finished) {
        reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status reads as 0 and counts as failure. 204 gives a delay; 502 gives -1.
        if (status > 0 && status < 400)
            result = static_cast<int>(stopwatch.elapsed());
    } else {
        reply->abort();
    }
    delete reply;
    co_return result;
}

} // namespace corvane
