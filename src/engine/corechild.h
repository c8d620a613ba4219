#pragma once

#include "engine/enginelog.h"
#include "engine/processtable.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace corvane {

// How a core ended: its exit code (128 + the signal when a signal ended it) and the last lines
// it wrote on standard error.
struct CoreExit
{
    int exitCode = 0;
    QString lastLines {};
};

// One long-running core child process (the proxy core, the TUN core): started in the asset
// directory, its standard error relayed to the log line by line, the last of those lines kept,
// and an exit that nobody asked for reported. Stopping or releasing it first means its end is
// never reported.
class CoreChild
{
public:
    using ExitCallback = std::function<void(const CoreExit &)>;

    struct Launch
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QProcessEnvironment environment;
        bool closedInput = true; // false: the caller writes to standard input
    };

    // Lines kept for the report of an unexpected end, and the length each is cut to.
    static constexpr int keptLines = 8;
    static constexpr int keptLineLength = 400;

    // `name` is how errors name the core ("xray", "sing-box"); `area` files its lines.
    CoreChild(QObject *owner, const LogArea &area, EngineLog log, QString name);
    ~CoreChild();
    CoreChild(const CoreChild &) = delete;
    CoreChild &operator=(const CoreChild &) = delete;

    // Called when the running core ends without stop() or release() first.
    void onUnexpectedExit(ExitCallback callback) { onExit_ = std::move(callback); }

    // Raises "<name> could not be started: <reason>"; nothing is left running then.
    QCoro::Task<> start(Launch launch);
    // The termination signal; the end is neither awaited nor reported.
    void stop();
    // Forgets the running core without a signal and hands it to the caller, whose to stop it is;
    // its end is not reported. It still deletes itself once it has ended.
    QProcess *release();

    bool isRunning() const { return process_ != nullptr; }
    QProcess *process() const { return process_; }
    // Who the running core is, taken once it really runs the program (for the session record).
    std::optional<ProcessIdentity> identity() const { return process_ ? identity_ : std::nullopt; }

    // 128 + the signal for a process that a signal ended, otherwise its exit code.
    static int exitCodeOf(const QProcess &process);

private:
    void log(const QString &message) const;

    QObject *owner_;
    const LogArea &area_;
    EngineLog log_;
    QString name_;
    ExitCallback onExit_;
    QProcess *process_ = nullptr;
    std::optional<ProcessIdentity> identity_;
};

} // namespace corvane
