#include "engine/commandrunner.h"

#include "engine/signalwait.h"

#include <memory>

namespace corvane {

QCoro::Task<bool> CommandRunner::start(QProcess *process, QString program, QStringList arguments)
{
    // Qt reports the outcome of the exec in the child later on the event loop.
    auto started = std::make_shared<bool>(false);
    SignalWait wait;
    QObject::connect(process, &QProcess::started, &wait, [started] { *started = true; });
    wait.on(process, &QProcess::started);
    wait.on(process, &QProcess::errorOccurred);
    process->start(program, arguments);
    if (process->state() == QProcess::Starting)
        co_await wait.wait();
    co_return *started || process->state() == QProcess::Running;
}

QCoro::Task<bool> CommandRunner::waitForExit(QProcess *process, std::optional<std::chrono::milliseconds> timeout)
{
    if (process->state() == QProcess::NotRunning)
        co_return true;
    SignalWait wait;
    wait.on(process, &QProcess::finished);
    co_return co_await wait.wait(timeout);
}

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList arguments, std::optional<QByteArray> input,
    bool readOutput, std::chrono::milliseconds timeout)
{
    CommandResult result;
    // On the heap: a command that outlives its limit is left to end on its own, never killed
    // with the frame.
    auto *process = new QProcess;
    std::unique_ptr<QProcess, void (*)(QProcess *)> owner(process, &disposeWhenFinished);
    process->setStandardErrorFile(QProcess::nullDevice());
    if (!readOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    if (!input)
        process->setStandardInputFile(QProcess::nullDevice());
    const bool started = co_await start(process, program, arguments);
    if (!started) {
        result.error = process->errorString();
        co_return result;
    }
    result.started = true;
    if (input) {
        process->write(*input);
        process->closeWriteChannel();
    }
    result.finished = co_await waitForExit(process, timeout);
    if (!result.finished) {
        // "sudo" passes the termination signal on to what it runs as root; a kill would leave
        // that command behind, so sudo only ever gets the termination signal.
        process->terminate();
        const bool ended = co_await waitForExit(process, std::chrono::seconds(1));
        if (!ended && program != QLatin1String("sudo"))
            process->kill();
        co_return result;
    }
    result.exitCode = exitCodeOf(*process);
    if (readOutput)
        result.output = process->readAllStandardOutput();
    co_return result;
}

int CommandRunner::exitCodeOf(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
}

void CommandRunner::disposeWhenFinished(QProcess *process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

QProcessEnvironment CommandRunner::environmentWith(const QString &name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    return environment;
}

QByteArray CommandRunner::passwordLine(const QString &password)
{
    return password.toUtf8() + '\n';
}

} // namespace corvane
