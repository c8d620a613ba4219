/*
 * Launches a core through setpriv, feeds it its configuration and follows it until it ends.
 * start() makes its checks first, then resets what the previous run left and hands the
 * configuration over through standard input. After that readOutput() cuts the output into lines,
 * addLine() masks and keeps them, and finished() takes the rest, sets the exit code and emits
 * exited(). stop() leaves the kill to a timer and so needs a running event loop, while
 * stopAndWait() and waitForExit() block. process_ stays allocated after its core has ended, so
 * "running" is decided by its state, not by the pointer.
 */
#include "privileged/coreprocess.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcCore, "corvane.privileged.core")

constexpr int startTimeoutMs = 10000;
constexpr qsizetype maxLineLength = 500;
// In bytes: 65536 without a line break are taken as a line, so partial_ cannot grow without end.
constexpr qsizetype maxPartialLine = 64 * 1024;
constexpr qint64 maxCoreSize = qint64(512) * 1024 * 1024;
constexpr int maxConfigDepth = 64;
constexpr int maxSecrets = 256;

// Reads errno as it is now, so call it before anything else that may set errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Looks at two fixed paths only, so PATH has no say in what gets started. Empty when neither holds
// an executable file.
QString setprivProgram()
{
    for (const char *candidate : {"/usr/bin/setpriv", "/bin/setpriv"}) {
        const QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return {};
}

// Empty when `st` describes something only root can change.
QString rootOnly(const struct stat &st, const QString &what)
{
    if (st.st_uid != 0)
        return QStringLiteral("%1 is not owned by root").arg(what);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by other users").arg(what);
    return {};
}

// The list is in lower case because the key is lowered before the lookup: "privateKey" and
// "PRIVATEKEY" both match "privatekey". The whole key must match, not a part of it.
bool secretKey(const QString &key)
{
    static const QStringList keys = {QStringLiteral("id"),         QStringLiteral("password"),
                                     QStringLiteral("pass"),       QStringLiteral("psk"),
                                     QStringLiteral("privatekey"), QStringLiteral("secret"),
                                     QStringLiteral("key"),        QStringLiteral("token"),
                                     QStringLiteral("auth"),       QStringLiteral("shortid")};
    return keys.contains(key.toLower());
}

// Walks the configuration depth first and gathers the texts addLine() will mask. The root is depth
// 0, and the depth check bounds the recursion.
void collectSecrets(const QJsonValue &value, int depth, QList<QByteArray> *out)
{
    if (depth > maxConfigDepth || out->size() >= maxSecrets)
        return;
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectSecrets(item, depth + 1, out);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // In {"users": [{"id": "abcd-1", "level": 0}]} the array and its object are descended
            // into, "abcd-1" is taken, and 0 ends the recursion without a result. A secret-looking
            // key whose value is an object or array is descended into like the others.
            if (it.value().isString() && secretKey(it.key())) {
                const QByteArray text = it.value().toString().toUtf8();
                // Very short values would mask ordinary words of the log.
                if (text.size() >= 4 && !out->contains(text))
                    out->append(text);
            } else {
                collectSecrets(it.value(), depth + 1, out);
            }
        }
    }
}

} // namespace

CoreProcess::CoreProcess(QObject *parent)
    : QObject(parent)
{
}

// Disconnects before the kill: otherwise waitForFinished() would run finished() and emit exited()
// from an object being destroyed. The wait, at most 3 seconds, lets QProcess collect the ended
// child.
CoreProcess::~CoreProcess()
{
    if (process_) {
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
}

// Gives false so that a bool method can log, store the message and leave in one statement.
bool CoreProcess::fail(const QString &message)
{
    lastError_ = message;
    qCWarning(lcCore).noquote() << message;
    return false;
}

QString CoreProcess::checkCorePath(const QString &path, QString *resolved)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return QStringLiteral("the core's path must be absolute");
    // Symbolic links are resolved first, so the checks below and the later start concern the file
    // itself and not a link to it. The result is empty when the path does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QStringLiteral("the core was not found: %1").arg(path);
    struct stat st {};
    if (::lstat(QFile::encodeName(canonical).constData(), &st) != 0)
        return QStringLiteral("cannot inspect the core: %1").arg(errnoText());
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("the core is not a regular file: %1").arg(canonical);
    if (st.st_mode & (S_ISUID | S_ISGID))
        return QStringLiteral("the core has a set-id bit: %1").arg(canonical);
    if (!(st.st_mode & S_IXUSR))
        return QStringLiteral("the core is not executable: %1").arg(canonical);
    // The prefix becomes the start of the sentence, as in "the core /usr/bin/xray is not owned by
    // root".
    QString problem = rootOnly(st, QStringLiteral("the core ") + canonical);
    if (!problem.isEmpty())
        return problem;
    const QString directory = QFileInfo(canonical).absolutePath();
    struct stat dir {};
    if (::lstat(QFile::encodeName(directory).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return QStringLiteral("cannot inspect the core's folder %1").arg(directory);
    problem = rootOnly(dir, QStringLiteral("the core's folder ") + directory);
    if (!problem.isEmpty())
        return problem;
    // Written only on success; after a refusal the caller's string is unchanged.
    if (resolved)
        *resolved = canonical;
    return {};
}

// With a size of 0 getxattr copies nothing and returns the attribute's length, so 0 or more means
// it is there.
bool CoreProcess::hasFileCapabilities(const QString &path)
{
    return ::getxattr(QFile::encodeName(path).constData(), "security.capability", nullptr, 0) >= 0;
}

// The path to run: the core itself, or a copy without file capabilities, which would otherwise
// clear the ambient capabilities at exec. Empty with lastError_ on failure.
QString CoreProcess::prepareExecutable(const QString &resolved)
{
    if (!hasFileCapabilities(resolved))
        return resolved;

    const QByteArray dirPath = QFile::encodeName(runtimeDirectory_);
    if (!QFileInfo(runtimeDirectory_).isAbsolute()) {
        fail(QStringLiteral("the runtime folder must be an absolute path"));
        return {};
    }
    if (::mkdir(dirPath.constData(), 0755) == 0) {
        // A tight umask (the helper's unit has 0077) would keep the core's user out of its copy.
        ::chmod(dirPath.constData(), 0755);
    } else if (errno != EEXIST) {
        fail(QStringLiteral("cannot create %1: %2").arg(runtimeDirectory_, errnoText()));
        return {};
    }
    // lstat does not follow a link, so a symbolic link under the folder's name is refused even if
    // it leads to a folder. A folder that already existed gets the same checks as one just made.
    struct stat dir {};
    if (::lstat(dirPath.constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        fail(QStringLiteral("the runtime folder %1 is not a folder").arg(runtimeDirectory_));
        return {};
    }
    const QString problem = rootOnly(dir, QStringLiteral("the runtime folder ") + runtimeDirectory_);
    if (!problem.isEmpty()) {
        fail(problem);
        return {};
    }

    // One copy per source path, so that two different cores never replace each other's.
    const QByteArray tag = QCryptographicHash::hash(resolved.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    // For /usr/bin/v2ray this gives <runtime folder>/v2ray- followed by the first 12 hex digits of
    // the path's hash. The same source path gives the same name, so a later start replaces the
    // earlier copy.
    const QString target = runtimeDirectory_ + QLatin1Char('/') + QFileInfo(resolved).fileName() + QLatin1Char('-')
                           + QString::fromLatin1(tag);

    const int in = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        fail(QStringLiteral("cannot read the core: %1").arg(errnoText()));
        return {};
    }
    struct stat st {};
    // Inspects the open descriptor, which is the very file the loop below reads.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxCoreSize) {
        ::close(in);
        fail(QStringLiteral("the core cannot be copied: %1").arg(resolved));
        return {};
    }
    // The temporary file is in the target's own folder because rename() replaces a file in one
    // step only within a file system. mkostemp() fills in the X's in place, so temp then holds the
    // real name.
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        fail(QStringLiteral("cannot write into %1: %2").arg(runtimeDirectory_, errnoText()));
        return {};
    }
    bool ok = true;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file and a success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // mkostemp() creates the file for its owner alone; the core's user needs to read and execute
    // it. fchmod() is not subject to the umask. Only the bytes were copied, so the source's
    // capability attribute stays behind.
    ok = ok && ::fchmod(out, 0755) == 0;
    ::close(in);
    // close() stands first so that it runs even after a failed copy; its own failure counts too,
    // as it may report a late write error.
    ok = ::close(out) == 0 && ok;
    // The copy is renamed into place whole, so a core started from it never sees half a file.
    if (!ok || ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        // Saved before unlink(), which may change errno.
        const QString reason = errnoText();
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot copy the core into %1: %2").arg(runtimeDirectory_, reason));
        return {};
    }
    if (hasFileCapabilities(target)) {
        fail(QStringLiteral("the copy of the core kept its file capabilities"));
        return {};
    }
    qCInfo(lcCore).noquote() << "the core" << resolved << "has file capabilities; running a copy without them:" << target;
    return target;
}

bool CoreProcess::start(const CoreLaunch &launch)
{
    if (isRunning())
        return fail(QStringLiteral("the core is already running"));
    // An id of -1 means "leave unchanged" to the set-id system calls, so it is refused along with
    // 0.
    if (launch.uid == 0 || launch.gid == 0 || launch.uid == static_cast<uid_t>(-1) || launch.gid == static_cast<gid_t>(-1))
        return fail(QStringLiteral("the core must run as a user and group of its own, not root"));
    if (launch.config.isEmpty() || launch.config.size() > maxConfigSize)
        return fail(QStringLiteral("the core's configuration is empty or too large"));

    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    // Starts empty, so nothing of this process's own environment reaches the core. An extra entry
    // named PATH or HOME replaces the default set here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/"));
    for (const QString &entry : launch.extraEnvironment) {
        // Splits at the first "=": "A=b=c" gives the name "A" and the value "b=c". Without "=" eq
        // is -1, and with an empty name 0; both are refused. Names starting with LD_ are refused
        // because they steer the dynamic loader.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = entry.left(eq);
        if (eq <= 0 || !namePattern.match(name).hasMatch() || name.startsWith(QLatin1String("LD_")) || entry.size() > 4096)
            return fail(QStringLiteral("refused environment entry for the core: %1").arg(name.left(64)));
        env.insert(name, entry.mid(eq + 1));
    }

    QString resolved;
    const QString problem = checkCorePath(launch.corePath, &resolved);
    if (!problem.isEmpty())
        return fail(problem);
    const QString setpriv = setprivProgram();
    if (setpriv.isEmpty())
        return fail(QStringLiteral("util-linux's setpriv was not found"));
    const QString executable = prepareExecutable(resolved);
    if (executable.isEmpty())
        return false;

    // From here on the previous run's state is replaced; the refusals above leave its output and
    // exit code readable. The parse serves only the masking, and its outcome does not decide
    // whether the core starts.
    secrets_.clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(launch.config, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        collectSecrets(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), 0, &secrets_);

    // A new QProcess for each run, so the connections below are made once per process. The old one
    // is not running, as checked at the top.
    delete process_;
    process_ = new QProcess(this);
    if (!killTimer_) {
        killTimer_ = new QTimer(this);
        killTimer_->setSingleShot(true);
        // Reads process_ when it fires, so the one timer serves each later process as well.
        connect(killTimer_, &QTimer::timeout, this, [this] {
            if (isRunning()) {
                qCWarning(lcCore) << "the core ignored SIGTERM; killing it";
                process_->kill();
            }
        });
    }
    lines_.clear();
    partial_.clear();
    lastError_.clear();
    exitCode_ = -1;
    executedPath_ = executable;

    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setWorkingDirectory(QStringLiteral("/"));
    // Taken before the fork. If this process dies before the child has asked for its death signal,
    // that signal never comes; the child then sees another parent id and exits by itself.
    const pid_t parent = ::getpid();
    process_->setChildProcessModifier([parent] {
        // Dies with us; setpriv keeps the signal across its change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    connect(process_, &QProcess::readyRead, this, &CoreProcess::readOutput);
    connect(process_, &QProcess::finished, this, &CoreProcess::finished);

    const QStringList args = {
        QStringLiteral("--reuid=%1").arg(launch.uid),
        QStringLiteral("--regid=%1").arg(launch.gid),
        QStringLiteral("--init-groups"),
        QStringLiteral("--inh-caps=-all,+net_admin,+net_bind_service"),
        QStringLiteral("--ambient-caps=-all,+net_admin,+net_bind_service"),
        QStringLiteral("--bounding-set=-all,+net_admin,+net_bind_service"),
        QStringLiteral("--no-new-privs"),
        QStringLiteral("--pdeathsig=KILL"),
        QStringLiteral("--"),
        executable,
        QStringLiteral("-config"),
        QStringLiteral("stdin:"),
    };
    process_->start(setpriv, args);
    // Success means that setpriv was executed. If setpriv or the core fails after that, start()
    // has already returned true or soon will, and the failure arrives through exited().
    if (!process_->waitForStarted(startTimeoutMs)) {
        const QString reason = process_->errorString();
        // No exited() for a start that is reported as failed by the return value.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
        return fail(QStringLiteral("the core did not start: ") + reason);
    }
    // Handed over now rather than from the event loop, so the core can start reading at once
    // whatever the caller does next.
    process_->write(launch.config);
    process_->waitForBytesWritten(startTimeoutMs);
    // The end of input tells the core that the configuration is complete.
    process_->closeWriteChannel();
    qCInfo(lcCore).noquote() << "core started as uid" << launch.uid << "pid" << process_->processId() << executable;
    return true;
}

// Returns at once. A second call while the core is still ending sends SIGTERM again and restarts
// the grace period; a negative one counts as 0.
void CoreProcess::stop(int graceMs)
{
    if (!isRunning())
        return;
    process_->terminate();
    killTimer_->start(qMax(0, graceMs));
}

void CoreProcess::stopAndWait(int graceMs)
{
    if (!isRunning())
        return;
    process_->terminate();
    // waitForFinished() also gives false for a process that is no longer running, so the state is
    // asked before killing.
    if (!process_->waitForFinished(qMax(0, graceMs)) && isRunning()) {
        qCWarning(lcCore) << "the core ignored SIGTERM; killing it";
        process_->kill();
        process_->waitForFinished(3000);
    }
}

// True at once when nothing runs. A negative timeout waits without limit, as in QProcess.
bool CoreProcess::waitForExit(int timeoutMs)
{
    if (!isRunning())
        return true;
    return process_->waitForFinished(timeoutMs) || !isRunning();
}

bool CoreProcess::isRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

qint64 CoreProcess::pid() const
{
    return isRunning() ? process_->processId() : 0;
}

// Works on bytes and keeps the unfinished end for the next call: "ab\ncd" adds "ab" and leaves
// "cd", and a following "ef\n" then adds "cdef". A UTF-8 character split between two reads is
// therefore whole again before it is decoded.
void CoreProcess::readOutput()
{
    partial_ += process_->readAll();
    qsizetype start = 0;
    for (qsizetype nl = partial_.indexOf('\n'); nl >= 0; nl = partial_.indexOf('\n', start)) {
        addLine(partial_.mid(start, nl - start));
        start = nl + 1;
    }
    partial_.remove(0, start);
    if (partial_.size() > maxPartialLine) {
        addLine(partial_);
        partial_.clear();
    }
}

void CoreProcess::addLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // Masking comes before the cut below; a value cut in half would no longer match and its first
    // part would stay in the log.
    for (const QByteArray &secret : std::as_const(secrets_))
        line.replace(secret, "***");
    // The first cut bounds the decoding to 2000 bytes. UTF-8 needs at most 3 bytes per QChar, so
    // that still fills 500, and a character broken at byte 2000 falls beyond the second cut.
    QString text = QString::fromUtf8(line.left(maxLineLength * 4)).left(maxLineLength);
    if (text.trimmed().isEmpty())
        return;
    lines_.append(text);
    while (lines_.size() > keptLines)
        lines_.removeFirst();
}

void CoreProcess::finished(int exitCode, QProcess::ExitStatus status)
{
    // Stopped first, so that a grace period begun for this core cannot end in a kill of the next
    // one.
    killTimer_->stop();
    readOutput();
    // What the core printed last may lack a line break, and no more output will complete it.
    if (!partial_.isEmpty()) {
        addLine(partial_);
        partial_.clear();
    }
    // After a crash exit Qt gives the signal number on Unix: SIGKILL (9) becomes 137, SIGTERM (15)
    // becomes 143, as in a shell.
    const int code = status == QProcess::CrashExit ? 128 + exitCode : exitCode;
    exitCode_ = code;
    qCInfo(lcCore) << "core exited with" << code;
    emit exited(code, lastLines());
}

} // namespace corvane
