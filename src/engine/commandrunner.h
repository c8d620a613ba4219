#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace corvane {

// The outcome of a short command run to its end.
struct CommandResult
{
    bool started = false; // false: the program could not be run at all (see error)
    bool finished = false; // false: the time limit passed first and the command was killed
    int exitCode = -1; // see CommandRunner::exitCodeOf
    QByteArray output; // standard output, when it was asked for
    QString error; // why it could not be started
};

// Child processes on the event loop: start and wait without blocking.
class CommandRunner
{
public:
    // No system command may hold up a connect or a tear-down longer than this.
    static constexpr std::chrono::milliseconds defaultLimit { 10000 };

    // Starts `process` and waits until it runs or failed to start. The caller owns `process`.
    static QCoro::Task<bool> start(QProcess *process, QString program, QStringList arguments);

    // Waits until `process` has finished; false when `timeout` passed first.
    static QCoro::Task<bool> waitForExit(
        QProcess *process, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Runs a command to its end. `input`, when given, is written to its standard input, which is
    // then closed; otherwise standard input is empty. Standard error is discarded, standard output
    // too unless `readOutput`. After `timeout` the command is stopped and `finished` is false.
    static QCoro::Task<CommandResult> run(QString program, QStringList arguments,
        std::optional<QByteArray> input = std::nullopt, bool readOutput = true,
        std::chrono::milliseconds timeout = defaultLimit);

    // The exit code, or minus the signal number for a process that a signal ended.
    static int exitCodeOf(const QProcess &process);

    // Deletes `process` once it has finished (at once when it is not running).
    static void disposeWhenFinished(QProcess *process);

    // The program's own environment with one variable set.
    static QProcessEnvironment environmentWith(const QString &name, const QString &value);
    // What "sudo -S" reads: the password and a line break.
    static QByteArray passwordLine(const QString &password);
};

} // namespace corvane
