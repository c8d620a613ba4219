/*
 * Stops the processes that an earlier session recorded, then puts the DNS back, and strikes each
 * item from the record only when its process is gone or no DNS backup is left. The order is xray,
 * the sudo wrapper, sing-box, the wrapper again if need be, and the DNS last. Before each signal
 * the recorded identity is checked, so a pid that now belongs to another program is not hit. What
 * is left at the end is written back for another attempt.
 */
#include "engine/sessionrecovery.h"

#include "base/async.h"
#include "engine/commandrunner.h"
#include "engine/macosdnsoverride.h"
#include "engine/sessionrecord.h"

#include <QFile>

#include <csignal>

namespace corvane {

namespace {

using namespace std::chrono_literals;


QCoro::Task<bool> gone(ProcessIdentity process, std::chrono::milliseconds limit)
{
    return ProcessTable::waitUntilGone(process, limit);
}

// A process of the user's own: the termination signal, then a kill.
QCoro::Task<bool> stopOwn(ProcessIdentity process, std::chrono::milliseconds wait)
{
    // A process that has already ended counts as stopped, so run() can strike it from the record.
    if (!ProcessTable::stillRuns(process))
        co_return true;
    ::kill(static_cast<pid_t>(process.pid), SIGTERM);
    // Each signal gets the full wait: with 2 s, a process that survives both is given up after
    // about 4 s.
    const bool ended = co_await gone(process, wait);
    if (ended)
        co_return true;
    // It may have ended just after the time limit, and its pid may already have a new owner.
    if (ProcessTable::stillRuns(process))
        ::kill(static_cast<pid_t>(process.pid), SIGKILL);
    co_return co_await gone(process, wait);
}

// A process that runs as root: signalled through sudo.
QCoro::Task<bool> stopAsRoot(
    ProcessIdentity process, QString password, std::chrono::milliseconds wait, SessionRecovery::LogCallback log)
{
    // One signal per round, so the kill goes out only when the process has outlived the
    // termination signal.
    for (const char *signal : { "-TERM", "-KILL" }) {
        if (!ProcessTable::stillRuns(process))
            co_return true;
        // With -S sudo reads the password from standard input, which keeps it out of the argument
        // list that other users can see.
        const QStringList arguments { QStringLiteral("-S"), QStringLiteral("kill"), QString::fromLatin1(signal),
            QString::number(process.pid) };
        const CommandResult sent = co_await CommandRunner::run(
            QStringLiteral("sudo"), arguments, CommandRunner::passwordLine(password), false, wait);
        // Only logged: the signal may have arrived all the same, so the wait below decides.
        if (sent.started && !sent.finished)
            log(lc::engineRecovery, QStringLiteral("sudo kill %1 %2 timed out").arg(QString::fromLatin1(signal)).arg(process.pid));
        const bool ended = co_await gone(process, wait);
        if (ended)
            co_return true;
    }
    co_return false;
}

} // namespace

QCoro::Task<bool> SessionRecovery::run(
    LogCallback log, std::optional<QString> password, std::chrono::milliseconds stopWait)
{
    const QString backupFile = MacosDnsOverride::backupFile();
    std::optional<SessionRecord> found = SessionRecord::read();
    // A backup file without a record is still work to do: the record then starts empty and claims
    // only the DNS.
    const bool backupLeft = !backupFile.isEmpty() && QFile::exists(backupFile);
    if (!found && !backupLeft)
        co_return true;
    SessionRecord record = found.value_or(SessionRecord {});
    record.dnsOverridden = record.dnsOverridden || backupLeft;
    // Taken now, because record.sudo may be cleared before sing-box's turn, and this decides
    // whether sing-box may be signalled directly.
    const bool viaSudo = record.sudo.has_value();
    if (password && password->isEmpty())
        password.reset();

    log(lc::engineRecovery, QStringLiteral("an earlier session did not end cleanly; undoing what it left behind"));
    QStringList done;

    if (record.xray) {
        const ProcessIdentity xray = *record.xray;
        // Asked before the stop, so that a process that had already ended is struck from the
        // record but not reported as stopped.
        const bool running = ProcessTable::stillRuns(xray);
        const bool stopped = co_await stopOwn(xray, stopWait);
        if (stopped) {
            if (running)
                done << QStringLiteral("stopped xray (pid %1)").arg(xray.pid);
            record.xray.reset();
        }
    }
    if (record.sudo) {
        // sudo runs with our own real user id, so we may signal it, and it passes the
        // termination signal on to the root sing-box. Never a kill: that would orphan it.
        const ProcessIdentity wrapper = *record.sudo;
        if (ProcessTable::stillRuns(wrapper))
            ::kill(static_cast<pid_t>(wrapper.pid), SIGTERM);
        const bool ended = co_await gone(wrapper, stopWait);
        if (ended)
            record.sudo.reset();
    }
    if (record.singBox) {
        const ProcessIdentity singBox = *record.singBox;
        const bool running = ProcessTable::stillRuns(singBox);
        // The signal passed on by sudo may still be taking effect, so sing-box first gets time to
        // end by itself. With a wrapper in the record but no password, neither branch below
        // applies and it stays recorded.
        bool stopped = co_await gone(singBox, stopWait);
        if (!stopped && !viaSudo)
            stopped = co_await stopOwn(singBox, stopWait);
        else if (!stopped && password)
            stopped = co_await stopAsRoot(singBox, *password, stopWait, log);
        if (stopped) {
            if (running)
                done << QStringLiteral("stopped sing-box (pid %1)").arg(singBox.pid);
            record.singBox.reset();
        } else {
            log(lc::engineRecovery, QStringLiteral("sing-box (pid %1) of the earlier session still runs as root; it is stopped "
                                     "with the administrator password at the next connect")
                          .arg(singBox.pid));
        }
    }
    if (record.sudo && !record.singBox) {
        // sudo ends once its sing-box has; on a busy machine that may take a moment more.
        const ProcessIdentity wrapper = *record.sudo;
        const bool ended = co_await gone(wrapper, stopWait);
        if (ended)
            record.sudo.reset();
    }
    if (record.dnsOverridden) {
        // Without a backup there is nothing to restore from, so the claim is dropped.
        if (!backupLeft) {
            record.dnsOverridden = false;
        } else if (password) {
            co_await MacosDnsOverride::restore(log, *password);
            // The backup file tells the outcome: while it exists, the DNS stays in the record.
            if (!QFile::exists(backupFile)) {
                record.dnsOverridden = false;
                done << QStringLiteral("DNS restored");
            }
        } else {
            log(lc::engineRecovery, QStringLiteral("the DNS of the earlier session is restored at the next connect (the "
                                     "administrator password is needed)"));
        }
    }

    const bool clean = record.isEmpty();
    // A failure here is logged and does not change the result, which speaks of the machine and not
    // of the record file.
    try {
        if (clean)
            SessionRecord::remove();
        else
            record.write();
    } catch (const std::exception &error) {
        log(lc::engineRecovery, QStringLiteral("could not update the session record: ") + QString::fromUtf8(error.what()));
    }
    if (clean)
        log(lc::engineRecovery, QStringLiteral("earlier session cleaned up")
            + (done.isEmpty() ? QString() : QStringLiteral(": ") + done.join(QStringLiteral(", "))));
    else
        log(lc::engineRecovery, QStringLiteral("earlier session partly cleaned up")
            + (done.isEmpty() ? QString() : QStringLiteral(": ") + done.join(QStringLiteral(", ")))
            + QStringLiteral("; the rest is tried again at the next start or connect"));
    co_return clean;
}

} // namespace corvane
