#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QTimer;

namespace corvane {

// How to start a core. The configuration is written to the core's standard input, never to disk.
struct CoreLaunch
{
    // The core binary (v2ray 4.34 or Xray); see CoreProcess::checkCorePath for what is accepted.
    QString corePath;
    // The system user and group the core runs as; never root.
    uid_t uid = 0;
    gid_t gid = 0;
    // JSON configuration text, at most CoreProcess::maxConfigSize bytes.
    QByteArray config;
    // "NAME=value" entries added to the core's otherwise empty environment (SSL_CERT_FILE, say).
    QStringList extraEnvironment;
};

// Runs a core as an unprivileged user through util-linux setpriv, holding only
//  - CAP_NET_ADMIN: IP_TRANSPARENT for the TPROXY inbound, SO_MARK for sockopt.mark;
//  - CAP_NET_BIND_SERVICE: a UDP answer leaves from the address and port the program asked, and
//    for DNS that port is 53; without it the answer comes from elsewhere and is dropped.
//   setpriv --reuid=U --regid=G --init-groups --inh-caps=-all,+net_admin,+net_bind_service
//           --ambient-caps=(same) --bounding-set=(same) --no-new-privs --pdeathsig=KILL
//           -- <core> -config stdin:
// A binary with file capabilities (Debian's /usr/bin/v2ray carries cap_net_bind_service) loses
// the ambient set at exec, so such a core is first copied, without them, into the runtime folder
// (root-owned, /run/corvane-vps by default) and the copy runs. The core dies with the thread
// that started it (parent-death signal): start it from the main thread. Output is kept to the
// last lines, never the configuration, and values of secret-looking configuration keys (id,
// password, ...) are masked in it.
class CoreProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr int keptLines = 20;
    static constexpr qsizetype maxConfigSize = 1 << 20;

    explicit CoreProcess(QObject *parent = nullptr);
    ~CoreProcess() override; // kills a running core at once

    // Where copies of cores with file capabilities go. Created (0755) when missing; must be a
    // root-owned directory that nobody else can write to.
    void setRuntimeDirectory(const QString &path) { runtimeDirectory_ = path; }
    QString runtimeDirectory() const { return runtimeDirectory_; }

    // Starts the core; false with lastError() when the launch is refused or the core could not
    // be started. A core already running is refused too.
    bool start(const CoreLaunch &launch);
    // SIGTERM, then SIGKILL when the core is still there after `graceMs`. exited() follows.
    void stop(int graceMs = 3000);
    // Ends the core before returning: SIGTERM, SIGKILL after `graceMs`; exited() comes first.
    void stopAndWait(int graceMs = 3000);
    // Blocks until the core ended (exited() is emitted before it returns) or `timeoutMs` passed.
    bool waitForExit(int timeoutMs);
    // The code exited() gave last, or -1.
    int exitCode() const { return exitCode_; }
    bool isRunning() const;
    // The core's process id (setpriv execs it in place), or 0.
    qint64 pid() const;
    // The path that was executed: the core itself, or its copy without file capabilities.
    QString executedPath() const { return executedPath_; }
    // The last keptLines lines of output (standard output and error together).
    QString lastLines() const { return lines_.join(QLatin1Char('\n')); }
    QString lastError() const { return lastError_; }

    // Empty when `path` is acceptable as a core for root to start: it resolves to a regular,
    // executable file that is owned by root, writable by nobody else and has no set-id bit, in a
    // directory owned by root that nobody else can write to. Otherwise the reason. *resolved gets
    // the canonical path.
    static QString checkCorePath(const QString &path, QString *resolved = nullptr);
    // Whether the file carries file capabilities (the security.capability attribute).
    static bool hasFileCapabilities(const QString &path);

signals:
    // The core ended: `code` is its exit status, or 128 + the signal that ended it; `lastLines`
    // is what it printed last.
    void exited(int code, const QString &lastLines);

private:
    void readOutput();
    void addLine(QByteArray line);
    void finished(int exitCode, QProcess::ExitStatus status);
    QString prepareExecutable(const QString &resolved);
    bool fail(const QString &message);

    QProcess *process_ = nullptr;
    QTimer *killTimer_ = nullptr;
    QString runtimeDirectory_ = QStringLiteral("/run/corvane-vps");
    QString executedPath_;
    QStringList lines_;
    QByteArray partial_;
    QList<QByteArray> secrets_;
    QString lastError_;
    int exitCode_ = -1;
};

} // namespace corvane
