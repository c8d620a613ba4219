#include "engine/corechild.h"

#include "engine/commandrunner.h"
#include "engine/outputlines.h"

#include <QFileInfo>
#include <QObject>

#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// How long a started core may take to show its own command line.
constexpr std::chrono::milliseconds identifyLimit { 1000 };

} // namespace

CoreChild::CoreChild(QObject *owner, const LogArea &area, EngineLog log, QString name)
    : owner_(owner)
    , area_(area)
    , log_(std::move(log))
    , name_(std::move(name))
{ }

CoreChild::~CoreChild()
{
    // The owner ends the child; its signals must not reach a callback that is gone.
    if (process_)
        QObject::disconnect(process_, nullptr, owner_, nullptr);
}

void CoreChild::log(const QString &message) const
{
    if (log_)
        log_(area_, message);
}

int CoreChild::exitCodeOf(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
}

QCoro::Task<> CoreChild::start(Launch launch)
{
    if (process_)
        co_return;
    identity_.reset();
    auto *process = new QProcess(owner_);
    process->setWorkingDirectory(launch.workingDirectory);
    process->setProcessEnvironment(launch.environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    if (launch.closedInput)
        process->setStandardInputFile(QProcess::nullDevice());
    auto lines = std::make_shared<std::deque<QString>>();
    OutputLines::forward(process, QProcess::StandardError, [this, lines](const QString &line) {
        log(line);
        // Output is untrusted: a bounded number of bounded lines.
        lines->push_back(line.left(keptLineLength));
        while (lines->size() > keptLines)
            lines->pop_front();
    });
    QObject::connect(process, &QProcess::finished, owner_, [this, process, lines] {
        if (process->exitStatus() == QProcess::CrashExit)
            log(QStringLiteral("ended by signal %1").arg(process->exitCode()));
        else if (process->exitCode() != 0)
            log(QStringLiteral("exited with code %1").arg(process->exitCode()));
        const int code = exitCodeOf(*process);
        process->deleteLater();
        // A core that was stopped, released or replaced was not lost.
        if (process_ != process)
            return;
        process_ = nullptr;
        identity_.reset();
        QStringList last(lines->cbegin(), lines->cend());
        if (onExit_)
            onExit_(CoreExit { code, last.join(QLatin1Char('\n')) });
    });
    // Kept before it runs, so that an exit noticed at any moment finds the handle to clear.
    process_ = process;
    const bool started = co_await CommandRunner::start(process, launch.program, launch.arguments);
    if (!started) {
        const QString reason = process->errorString();
        if (process_ == process)
            process_ = nullptr;
        QObject::disconnect(process, nullptr, owner_, nullptr);
        delete process;
        throw std::runtime_error(name_.toStdString() + " could not be started: " + reason.toStdString());
    }
    // Qt reports the start before the system shows the new program (its command line may still
    // be empty): a record taken then would not know the core again after a crash of ours.
    const QString executable = QFileInfo(launch.program).fileName();
    std::optional<ProcessIdentity> identity
        = co_await ProcessTable::identifyOnceRunning(process->processId(), executable, identifyLimit);
    if (process_ == process)
        identity_ = std::move(identity);
}

void CoreChild::stop()
{
    if (QProcess *process = release())
        process->terminate();
}

QProcess *CoreChild::release()
{
    identity_.reset();
    return std::exchange(process_, nullptr);
}

} // namespace corvane
