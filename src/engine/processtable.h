#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Who a process is, in terms that survive our own restart: a pid alone may have been handed to
// another program since, so the start time and the executable come with it.
struct ProcessIdentity
{
    qint64 pid = 0;
    quint64 startTime = 0; // in the system's own unit; only compared for equality
    QString executable; // the program as it was started; empty while the process exits

    bool operator==(const ProcessIdentity &) const = default;
};

// Reads the system's process table directly (no helper commands, so nothing here can hang).
class ProcessTable
{
public:
    // None when no live process has this pid (a zombie counts as gone).
    static std::optional<ProcessIdentity> identify(qint64 pid);
    // Whether the process recorded earlier still runs: same pid, start time and executable.
    static bool stillRuns(const ProcessIdentity &recorded);
    // Polls every 100 ms until the process recorded earlier is gone; true when it is, false when
    // `limit` passed first.
    static QCoro::Task<bool> waitUntilGone(ProcessIdentity process, std::chrono::milliseconds limit);
    // Live direct children of `pid`.
    static QList<qint64> childrenOf(qint64 pid);
    // Who a process that was just started is, once it runs `name` (the executable's file name):
    // right after a start the system may still show the parent's command line, or none. Gives
    // what it sees when `limit` passes first, none when the process is gone.
    static QCoro::Task<std::optional<ProcessIdentity>> identifyOnceRunning(
        qint64 pid, QString name, std::chrono::milliseconds limit);
};

} // namespace corvane
