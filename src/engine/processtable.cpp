#include "engine/processtable.h"

#include "base/async.h"

#include <QDir>
#include <QFile>

#ifdef __APPLE__
#include <libproc.h>
#include <sys/proc_info.h>
#endif

namespace corvane {

#ifdef __APPLE__

std::optional<ProcessIdentity> ProcessTable::identify(qint64 pid)
{
    struct proc_bsdinfo info {};
    if (proc_pidinfo(static_cast<int>(pid), PROC_PIDTBSDINFO, 0, &info, sizeof info) != sizeof info)
        return std::nullopt;
    if (info.pbi_status == SZOMB)
        return std::nullopt;
    char path[PROC_PIDPATHINFO_MAXSIZE] = {};
    if (proc_pidpath(static_cast<int>(pid), path, sizeof path) <= 0)
        return std::nullopt;
    return ProcessIdentity { pid, static_cast<quint64>(info.pbi_start_tvsec) * 1000000u + info.pbi_start_tvusec,
        QString::fromLocal8Bit(path) };
}

QList<qint64> ProcessTable::childrenOf(qint64 pid)
{
    QList<qint64> children;
    pid_t found[256];
    const int count = proc_listchildpids(static_cast<pid_t>(pid), found, sizeof found);
    for (int i = 0; i < count && i < 256; ++i) {
        if (identify(found[i]))
            children << found[i];
    }
    return children;
}

#else

namespace {

// The fields after "pid (comm) ": the command name may hold spaces and parentheses.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    return text.mid(close + 2).split(' ');
}

} // namespace

std::optional<ProcessIdentity> ProcessTable::identify(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = statFields(pid);
    // fields[0] is the state, fields[19] the start time (the 22nd field of the whole line).
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    // The command line stays readable for processes of other users (root's included).
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray arguments = cmdline.readAll();
    return ProcessIdentity { pid, fields[19].toULongLong(), QString::fromLocal8Bit(arguments.left(arguments.indexOf('\0'))) };
}

QList<qint64> ProcessTable::childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QList<QByteArray> fields = statFields(id);
        if (fields.size() >= 2 && fields[0] != "Z" && fields[1].toLongLong() == pid)
            children << id;
    }
    return children;
}

#endif

bool ProcessTable::stillRuns(const ProcessIdentity &recorded)
{
    const std::optional<ProcessIdentity> now = identify(recorded.pid);
    if (!now || now->pid != recorded.pid || now->startTime != recorded.startTime)
        return false;
    // A process on its way out has given back its memory, and with it its command line, but it
    // may still hold its sockets: it runs until it is a zombie. One caught in the middle of its
    // start had no command line yet. The start time alone already tells a reused pid apart.
    return now->executable.isEmpty() || recorded.executable.isEmpty() || now->executable == recorded.executable;
}

QCoro::Task<std::optional<ProcessIdentity>> ProcessTable::identifyOnceRunning(
    qint64 pid, QString name, std::chrono::milliseconds limit)
{
    const Deadline deadline(limit);
    for (;;) {
        std::optional<ProcessIdentity> seen = identify(pid);
        if (!seen || seen->executable.section(QLatin1Char('/'), -1) == name || deadline.passed())
            co_return seen;
        co_await delay(std::chrono::milliseconds(10));
    }
}

QCoro::Task<bool> ProcessTable::waitUntilGone(ProcessIdentity process, std::chrono::milliseconds limit)
{
    const Deadline deadline(limit);
    for (;;) {
        if (!stillRuns(process))
            co_return true;
        if (deadline.passed())
            co_return false;
        co_await delay(std::chrono::milliseconds(100));
    }
}

} // namespace corvane
