/*
 * Runs at most one current xray child process and tracks it through a single handle, process_.
 * run() writes the configuration, sets the handle and launches the program; waitForSocks() then
 * polls the port until it answers, the time is up or the handle is null. stop(), the finished
 * handler and a failed start clear the handle, so null means there is no current core, though a
 * stopped one may still be exiting.
 */
#include "engine/xraycore.h"

#include "links/xrayprofile.h"

#include "base/async.h"
#include "engine/commandrunner.h"
#include "engine/loopbackports.h"
#include "engine/outputlines.h"
#include "engine/runtimedirs.h"

#include <QProcess>

#include <stdexcept>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto socksAttemptTimeout = 400ms;
constexpr auto socksAttemptPause = 250ms;

} // namespace

XrayCore::XrayCore(QObject *owner, LogCallback log)
    : owner_(owner)
    , log_(std::move(log))
{ }

void XrayCore::log(const LogArea &area, const QString &message) const
{
    if (log_)
        log_(area, message);
}

QCoro::Task<> XrayCore::run(nlohmann::ordered_json config)
{
    if (process_)
        co_return;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    if (!resources)
        co_return;
    const QString assetDir = assetDirOf(*resources);
    // The configuration holds the user's key: private file in a private folder.
    const QString configPath = requireWritableDir() + QStringLiteral("/config.json");
    writePrivateFile(configPath, QByteArray::fromStdString(links::encodeConfig(config)));

    auto *process = new QProcess(owner_);
    process->setWorkingDirectory(assetDir);
    process->setProcessEnvironment(CommandRunner::environmentWith(QStringLiteral("XRAY_LOCATION_ASSET"), assetDir));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    OutputLines::relayCore(
        process, lc::engineXray, [this](const LogArea &area, const QString &message) { log(area, message); });
    QObject::connect(process, &QProcess::finished, owner_, [this, process] {
        // A core that was stopped and replaced must not clear its successor.
        if (process_ == process)
            process_ = nullptr;
        // Deferred, because the process object is still emitting the signal that led here.
        process->deleteLater();
    });
    // Kept before it runs, so that an exit noticed at any moment finds the handle to clear.
    process_ = process;
    const QString executable = *resources + QStringLiteral("/xray");
    const QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), configPath };
    const bool started = co_await CommandRunner::start(process, executable, arguments);
    if (!started) {
        const QString reason = process->errorString();
        if (process_ == process)
            process_ = nullptr;
        // A process that fails to start emits no finished(), so the handler above will not delete
        // it; the reason was read first because it lives in this object.
        delete process;
        throw std::runtime_error("xray could not be started: " + reason.toStdString());
    }
}

QCoro::Task<bool> XrayCore::waitForSocks(int port, std::chrono::milliseconds limit)
{
    const Deadline deadline(limit);
    for (;;) {
        // The deadline is tested only between attempts, so the wait can overrun `limit` by about
        // one attempt and one pause. With a limit of 1000 ms and attempts that use their full 400
        // ms, rounds begin near 0 and 650 ms, and the result is false near 1300 ms.
        if (deadline.passed() || !process_)
            co_return false;
        const bool answered = co_await LoopbackPorts::answers(static_cast<quint16>(port), socksAttemptTimeout);
        // Whatever answers, the port counts only while our own core runs.
        if (answered && process_ && process_->state() == QProcess::Running)
            co_return true;
        co_await delay(socksAttemptPause);
    }
}

void XrayCore::stop()
{
    if (!process_)
        return;
    process_->terminate();
    // Cleared at once, so run() can start a successor without waiting for the exit. The finished
    // handler still deletes the old object, since it captured that pointer and does not rely on
    // process_.
    process_ = nullptr;
}

std::optional<ProcessIdentity> XrayCore::identity() const
{
    if (!process_ || process_->processId() <= 0)
        return std::nullopt;
    return ProcessTable::identify(process_->processId());
}

} // namespace corvane
