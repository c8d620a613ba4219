/*
 * Builds a small network of three namespaces: a client linked to a server, and the server linked
 * to a web namespace. Forwarding is off, so the client reaches the web side through the proxy core
 * on the server and not by routing. The network comes first, then the client's resolver file, the
 * web, echo and DNS processes, and last the certificates and the proxy core; a failing step stops
 * the rest and leaves its text in *error. One token and one set of credentials per lab feed both
 * the servers and the share links, so the two sides agree.
 */
#include "netns/netnslab.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace corvane::test {

namespace {

QProcessEnvironment cleanEnvironment()
{
    // Nothing of the caller's: no proxy variables for curl, no PATH that root should not trust.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    // Keeps the tools' messages untranslated; waitForLine() matches texts such as dnsmasq's
    // "started, version".
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    return env;
}

// Has the kernel send SIGKILL to the child when its parent goes, so that a crashed test does not
// leave servers behind. Must be called before start(). The modifier runs between fork and exec, so
// it should make nothing but plain system calls. Linux ties the signal to the thread that started
// the child, not to the whole process.
void dieWithParent(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no signal will come; the changed parent
        // pid shows it, and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

QString ipProgram()
{
    return findProgram(QStringLiteral("ip"));
}

// A short write counts as a failure, like a failed open. The permissions are set explicitly, so
// the caller's umask does not decide who can read the file.
bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size()
           && file.setPermissions(permissions);
}

// Mode 0644, for files that processes running as nobody may have to read.
constexpr QFile::Permissions readableByAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Namespaces and resolver folders of earlier test runs that died before cleaning up.
void removeStaleLabs()
{
    // Must follow the names the NetnsLab constructor makes: "crvt-4321-0-c" gives the owner pid
    // 4321. The probe namespace of unavailableReason(), "crvt-4321-probe", does not match and is
    // left alone.
    static const QRegularExpression pattern(QStringLiteral("^crvt-(\\d+)-\\d+-[csw]$"));
    const RunResult list = run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("list")});
    for (const QString &line : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The listing may put "(id: 0)" after a name, so just the first word is taken.
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const auto match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const pid_t owner = match.captured(1).toInt();
        // Signal 0 delivers nothing and merely tests whether the pid exists. ESRCH alone proves
        // the owner gone; on success or any other error the namespace is kept, since another test
        // process may be using it. A reused pid therefore also keeps a namespace, which costs a
        // leftover but never breaks a running lab.
        if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("delete"), name});
        // The client namespace is the one with a resolver folder; for the other roles there is
        // nothing to remove.
        QDir(QStringLiteral("/etc/netns/") + name).removeRecursively();
    }
}

} // namespace

// Environment, merged channels and the parent-death hook take effect at start(), so they are set
// before it. A program that fails to start does not throw: the process stays in NotRunning, and
// the first waitForLine() returns false.
Child::Child(const QString &program, const QStringList &args)
{
    process_.setProcessEnvironment(cleanEnvironment());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(process_);
    process_.start(program, args);
    started_ = process_.waitForStarted(10000);
}

// The wait after the kill reaps the process, so its sockets and files are released before the
// caller goes on to remove the namespace or folder they belong to.
Child::~Child()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Moves what the process has printed from the pipe into whole lines, and keeps an unfinished tail
// for the next call. If "ab\ncd" arrives, "ab" becomes a line and "cd" stays in partial_ until its
// newline comes. Splitting is done on bytes, so a UTF-8 character cut in two by a read is decoded
// once it is whole.
void Child::drain()
{
    partial_ += process_.readAll();
    qsizetype start = 0;
    for (qsizetype nl = partial_.indexOf('\n'); nl >= 0; nl = partial_.indexOf('\n', start)) {
        lines_ << QString::fromUtf8(partial_.mid(start, nl - start));
        start = nl + 1;
    }
    partial_.remove(0, start);
}

// Searches forward from where the last search stopped, and scanned_ moves past the matching line
// too. A line is thus looked at once: a second wait for the same text needs a new line, and two
// texts must be waited for in the order they are printed. A line without its newline yet is not
// matched.
bool Child::waitForLine(const QString &text, int timeoutMs, QString *line)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        drain();
        for (; scanned_ < lines_.size(); ++scanned_) {
            if (lines_.at(scanned_).contains(text)) {
                if (line)
                    *line = lines_.at(scanned_);
                ++scanned_;
                return true;
            }
        }
        // Tested after draining and scanning, so a process that prints the line and exits at once
        // still gives a match, and a timeout of 0 still looks at what has already arrived.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return false;
        // Sleeps until output comes, but for at most 200 ms or the time left, whichever is
        // shorter; then the loop looks at the deadline and the process state again.
        process_.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

void Child::send(const QString &line)
{
    process_.write(line.toUtf8() + '\n');
    // QProcess queues writes, and with no event loop running the bytes would stay in the queue;
    // this pushes them out, for up to 2 seconds.
    process_.waitForBytesWritten(2000);
}

bool Child::waitForExit(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first. The drain afterwards lets output() include the last words.
    const bool done = process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    drain();
    return done;
}

void Child::killHard()
{
    process_.kill(); // SIGKILL
    process_.waitForFinished(5000);
    drain();
}

// Gives everything printed so far, with the unfinished last line: lines "a" and "b" and a tail "c"
// give "a\nb\nc". It leaves scanned_ alone, so calling it for a failure message does not use up
// lines a later waitForLine() needs.
QString Child::output()
{
    drain();
    return lines_.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(partial_);
}

// Runs a command to its end and returns stdout and stderr as one text. A failed start or a timeout
// returns early with the reason in the output and exitCode at its initial value; after a timeout
// the process is killed first, and what it had printed is kept in front of "(timed out)".
RunResult run(const QString &program, const QStringList &args, int timeoutMs, const QByteArray &input)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(process);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.output = QStringLiteral("did not start: ") + process.errorString();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    // Queued input is still written before the channel closes. The end of input is what lets a
    // reader such as tee finish; without it the call would run into its timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        result.output = QString::fromUtf8(process.readAll()) + QStringLiteral("\n(timed out)");
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // The exit code means nothing when a signal ended the process, so -1 stands for that case.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Looks in the same four folders that cleanEnvironment() puts in PATH, in the same order, and the
// first executable file wins. The caller's own PATH is not consulted. A missing program gives an
// empty string, which unavailableReason() turns into a message.
QString findProgram(const QString &name)
{
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const QFileInfo info(QString::fromLatin1(dir) + QLatin1Char('/') + name);
        if (info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return {};
}

bool nobodyIds(uid_t *uid, gid_t *gid)
{
    const passwd *entry = ::getpwnam("nobody");
    if (!entry)
        return false;
    *uid = entry->pw_uid;
    *gid = entry->pw_gid;
    // A zero id would mean root, so it is refused; the outputs have been filled even then, and the
    // result must be looked at before using them.
    return *uid != 0 && *gid != 0;
}

// QTemporaryDir makes its folder accessible to the owner alone. It is opened to 0755 so that a
// core running as nobody can get to the CA file inside. An invalid folder is returned as it is,
// and build() reports it.
std::unique_ptr<QTemporaryDir> openTemporaryDir()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-netns-XXXXXX"));
    if (dir->isValid())
        ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
    return dir;
}

QString NetnsLab::unavailableReason()
{
    // Worked out once per process and then remembered, so the probing and the clean-up do not
    // repeat for each test. An empty string means the lab can be built. The cheap checks come
    // first, and the namespace is tried last.
    static const QString reason = [] {
        if (::geteuid() != 0)
            return QStringLiteral("needs root (network namespaces, nftables, setpriv)");
        for (const char *program : {"ip", "nft", "v2ray", "dnsmasq", "curl", "openssl", "python3", "setpriv"}) {
            if (findProgram(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/bootstrap.sh)").arg(QString::fromLatin1(program));
        }
        uid_t uid;
        gid_t gid;
        if (!nobodyIds(&uid, &gid))
            return QStringLiteral("no user 'nobody' to run the core as");
        // Being root is not enough in some containers, so a namespace is really made and nft is
        // really run in it. The pid in the name keeps test processes running side by side apart.
        const QString probe = QStringLiteral("crvt-%1-probe").arg(::getpid());
        const RunResult added = run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("add"), probe});
        if (!added.ok())
            return QStringLiteral("cannot create network namespaces: ") + added.output.trimmed();
        const RunResult nft = run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("exec"), probe,
                                                findProgram(QStringLiteral("nft")), QStringLiteral("list"),
                                                QStringLiteral("ruleset")});
        // Deleted before the nft result is looked at, so the probe goes away on either outcome.
        run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("delete"), probe});
        if (!nft.ok())
            return QStringLiteral("nftables does not work in a namespace: ") + nft.output.trimmed();
        // Reached once namespaces are known to work, and before the first lab is built if the
        // caller asks for the reason first.
        removeStaleLabs();
        return QString();
    }();
    return reason;
}

// Picks names and secrets and makes the temporary folder, but touches no network; that begins in
// build(). Names hold the pid, a counter and the role: the second lab of process 4321 gets
// "crvt-4321-1-c", "-s" and "-w". removeStaleLabs() reads the pid back out of them, so the format
// must change in both places.
NetnsLab::NetnsLab()
{
    static std::atomic<int> counter{0};
    const int n = counter++;
    for (const char *role : {"c", "s", "w"})
        names_ << QStringLiteral("crvt-%1-%2-%3").arg(::getpid()).arg(n).arg(QString::fromLatin1(role));
    dir_ = openTemporaryDir();
    // The first 12 characters of a UUID are 8 hex digits, a dash and 3 more. The token is part of
    // the served pages, so a page from another lab would not be mistaken for this one's.
    token_ = QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
    uuid_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Id128 gives 32 hex digits without dashes: nothing to escape in a link, and no colon to
    // confuse the "method:password" pair of shadowsocks.
    trojanPassword_ = QUuid::createUuid().toString(QUuid::Id128);
    shadowsocksPassword_ = QUuid::createUuid().toString(QUuid::Id128);
}

NetnsLab::~NetnsLab()
{
    children_.clear(); // kills what runs inside before the namespaces go
    if (!resolverDir_.isEmpty()) {
        QDir(resolverDir_).removeRecursively();
        if (createdNetnsEtc_)
            QDir().rmdir(QStringLiteral("/etc/netns")); // only when empty: a lab beside us may use it
    }
    // After a build that stopped halfway some of these names do not exist; deleting them fails
    // harmlessly, and the result is not looked at. The veth pairs go with their namespaces.
    if (built_) {
        for (const QString &name : names_)
            run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("delete"), name});
    }
}

RunResult NetnsLab::exec(const QString &ns, const QStringList &command, int timeoutMs, const QByteArray &input)
{
    return run(ipProgram(), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command, timeoutMs, input);
}

// Returns at once, without checking that the program started; callers wait for its first known
// line. The lab owns the Child, and the pointer stays good while more are added, because the list
// holds unique_ptrs.
Child *NetnsLab::spawn(const QString &ns, const QStringList &command)
{
    children_.push_back(std::make_unique<Child>(ipProgram(), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command));
    return children_.back().get();
}

// The order is fixed by the kernel: namespaces before the links in them, links before addresses,
// and addresses on links that are up before routes through them. The first command that fails ends
// the build with its own text in *error.
bool NetnsLab::build(QString *error)
{
    if (!dir_->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString c = client(), s = server(), w = web();
    const QString ip = ipProgram();
    built_ = true; // from here on, the destructor deletes whatever was made
    // Each veth pair is created from the outer namespace, with its peer placed directly in the
    // server's: c0 to s0 and w0 to s1. The server is thus the one namespace with a leg on both
    // sides.
    const QList<QStringList> steps = {
        {QStringLiteral("netns"), QStringLiteral("add"), c},
        {QStringLiteral("netns"), QStringLiteral("add"), s},
        {QStringLiteral("netns"), QStringLiteral("add"), w},
        {QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("-n"), w, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("c0"), QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("s0"), QStringLiteral("netns"), s},
        {QStringLiteral("-n"), w, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("w0"), QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("s1"), QStringLiteral("netns"), s},
    };
    for (const QStringList &step : steps) {
        const RunResult r = run(ip, step);
        if (!r.ok()) {
            *error = QStringLiteral("ip %1: %2").arg(step.join(QLatin1Char(' ')), r.output.trimmed());
            return false;
        }
    }
    struct Address
    {
        QString ns, dev, address;
    };
    // c0 and s0 share one group of subnets, s1 and w0 another. The client has no address in the
    // web group, so traffic for it follows the default route to the server, where it ends unless
    // the proxy carries it on.
    const QList<Address> addresses = {
        {c, QStringLiteral("c0"), QStringLiteral("198.51.100.2/24")},
        {c, QStringLiteral("c0"), QStringLiteral("2001:db8:51::2/64")},
        {c, QStringLiteral("c0"), QStringLiteral("fd00:51::2/64")},
        {c, QStringLiteral("c0"), QStringLiteral("10.51.0.2/24")},
        {s, QStringLiteral("s0"), QStringLiteral("198.51.100.1/24")},
        {s, QStringLiteral("s0"), QStringLiteral("198.51.100.20/24")},
        {s, QStringLiteral("s0"), QStringLiteral("198.51.100.30/24")},
        {s, QStringLiteral("s0"), QStringLiteral("2001:db8:51::1/64")},
        {s, QStringLiteral("s0"), QStringLiteral("2001:db8:51::20/64")},
        {s, QStringLiteral("s0"), QStringLiteral("fd00:51::20/64")},
        {s, QStringLiteral("s0"), QStringLiteral("10.51.0.20/24")},
        {s, QStringLiteral("s1"), QStringLiteral("192.0.2.1/24")},
        {s, QStringLiteral("s1"), QStringLiteral("2001:db8:2::1/64")},
        {w, QStringLiteral("w0"), QStringLiteral("192.0.2.10/24")},
        {w, QStringLiteral("w0"), QStringLiteral("192.0.2.53/24")},
        {w, QStringLiteral("w0"), QStringLiteral("2001:db8:2::10/64")},
    };
    for (const Address &a : addresses) {
        QStringList args = {QStringLiteral("-n"), a.ns, QStringLiteral("address"), QStringLiteral("add"), a.address,
                            QStringLiteral("dev"), a.dev};
        if (a.address.contains(QLatin1Char(':')))
            args << QStringLiteral("nodad"); // usable at once, no duplicate detection wait
        const RunResult r = run(ip, args);
        if (!r.ok()) {
            *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), r.output.trimmed());
            return false;
        }
    }
    // The default routes come after the links are up, since the kernel refuses a gateway it cannot
    // reach yet. The web namespace gets no route: the server core connects from s1's address in
    // the same subnet, so answers find their way back.
    const QList<QStringList> links = {
        {QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("c0"), QStringLiteral("up")},
        {QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("s0"), QStringLiteral("up")},
        {QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("s1"), QStringLiteral("up")},
        {QStringLiteral("-n"), w, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("w0"), QStringLiteral("up")},
        {QStringLiteral("-n"), c, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
         QStringLiteral("via"), QStringLiteral("198.51.100.1")},
        {QStringLiteral("-n"), c, QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"),
         QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("2001:db8:51::1")},
    };
    for (const QStringList &step : links) {
        const RunResult r = run(ip, step);
        if (!r.ok()) {
            *error = QStringLiteral("ip %1: %2").arg(step.join(QLatin1Char(' ')), r.output.trimmed());
            return false;
        }
    }
    // A new namespace may inherit forwarding from the host; the server must not route the client
    // anywhere, or a direct path to the web namespace would exist.
    const QString tee = findProgram(QStringLiteral("tee"));
    for (const char *knob : {"/proc/sys/net/ipv4/ip_forward", "/proc/sys/net/ipv6/conf/all/forwarding"}) {
        // /proc/sys/net shows the settings of the namespace of the process that opens it, so the
        // write has to happen inside the server's. tee takes the value from stdin, and no shell is
        // needed for a redirection.
        const RunResult r = exec(s, {tee, QString::fromLatin1(knob)}, 5000, "0\n");
        if (!r.ok()) {
            *error = QStringLiteral("cannot turn forwarding off: ") + r.output.trimmed();
            return false;
        }
    }
    return true;
}

// Stops at the first step that fails, so *error holds that step's text. The resolver file comes
// before anything is run in the client, because "ip netns exec" puts it in place when a command
// starts.
bool NetnsLab::buildAll(QString *error)
{
    return build(error) && setClientResolver(error) && startServices(error) && startProxyServer(error);
}

bool NetnsLab::clientHasTable()
{
    // Goes by the exit code alone: nft fails when asked to list a table that does not exist. A
    // command that fails for another reason reads as no table too.
    return exec(client(), {findProgram(QStringLiteral("nft")), QStringLiteral("list"), QStringLiteral("table"),
                           QStringLiteral("inet"), QStringLiteral("corvane")})
        .ok();
}

RunResult NetnsLab::clientCurl(const QString &url, int maxSeconds)
{
    // -s drops the progress meter, which would otherwise mix with the page because stderr is
    // merged into the output, and -S keeps the error text. --noproxy "*" makes curl connect
    // directly, so that what carries the request is the namespace's routing and not a proxy
    // setting.
    return exec(client(), {findProgram(QStringLiteral("curl")), QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                           QStringLiteral("*"), QStringLiteral("--max-time"), QString::number(maxSeconds), url});
}

RunResult NetnsLab::clientUdpRoundTrip()
{
    // The address and port must be those startServices() gives to the udp-echo program.
    return exec(client(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-ask"), QStringLiteral("192.0.2.10"),
                           QStringLiteral("7007"), token(), QStringLiteral("2")});
}

// Gives JSON objects without enclosing brackets, joined by a comma when IPv6 is wanted, to be
// placed inside an "inbounds" array. The two-argument arg() fills %1 and %2 together, and the port
// then takes the %3 that is left.
QString tproxyInbounds(int port, bool ipv6)
{
    const QString inbound = QStringLiteral(R"({"tag": "%1", "listen": "%2", "port": %3, "protocol": "dokodemo-door",
            "settings": {"network": "tcp,udp", "followRedirect": true},
            "streamSettings": {"sockopt": {"tproxy": "tproxy"}}})");
    QString text = inbound.arg(QStringLiteral("tproxy-in"), QStringLiteral("127.0.0.1")).arg(port);
    if (ipv6)
        text += QStringLiteral(",\n") + inbound.arg(QStringLiteral("tproxy-in6"), QStringLiteral("::1")).arg(port);
    return text;
}

// Finds the direct children of a process by reading the parent pid of every process in /proc;
// grandchildren are not included.
QList<qint64> childProcessesOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 candidate = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or a ")", so the split
        // begins after the last one. "42 (a b) S 7 0" leaves "S", "7", "0": the state, then the
        // parent pid.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A zombie has ended and just waits to be reaped, so it does not count as a child still
        // running.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == pid)
            children.append(candidate);
    }
    return children;
}

// "ip netns exec" mounts the files of /etc/netns/<name> over those in /etc, so commands in the
// client see this resolv.conf while the machine's own stays untouched. The name server is in the
// web namespace, so names resolve there only by way of the proxy. The short timeout and two
// attempts make a lookup without an answer fail in about 2 seconds.
bool NetnsLab::setClientResolver(QString *error)
{
    // Remembered before anything is written, so the destructor also removes a folder left by a
    // failure halfway.
    resolverDir_ = QStringLiteral("/etc/netns/") + client();
    // Has to be asked before mkpath() creates the parent; the destructor removes /etc/netns just
    // when this lab made it.
    createdNetnsEtc_ = !QFileInfo::exists(QStringLiteral("/etc/netns"));
    if (!QDir().mkpath(resolverDir_)
        || !writeFile(resolverDir_ + QStringLiteral("/resolv.conf"), "nameserver 192.0.2.53\noptions timeout:1 attempts:2\n",
                      readableByAll)) {
        *error = QStringLiteral("cannot write ") + resolverDir_;
        return false;
    }
    return true;
}

// Makes a throwaway CA, then a server key and signing request, then the certificate signed by that
// CA. The client trusts the CA file, and the server presents the certificate, so TLS is really
// verified in the tests that use it.
bool NetnsLab::makeCertificates(QString *error)
{
    const QString openssl = findProgram(QStringLiteral("openssl"));
    const QString d = dir();
    // The host name is checked against subjectAltName, so it must be the name clients connect
    // with. The extensions go in a file of their own because the signing step takes them from
    // there and not from the request.
    if (!writeFile(d + QStringLiteral("/server.ext"),
                   "subjectAltName=DNS:proxy.corvane.test\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n",
                   readableByAll)) {
        *error = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    // Each step reads files the one before wrote, so the order must stay. -nodes leaves the keys
    // unencrypted, since nobody is there to type a passphrase.
    const QList<QStringList> steps = {
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), d + QStringLiteral("/ca.key"), QStringLiteral("-out"), caFile(),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Corvane Test CA"),
         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
         d + QStringLiteral("/server.key"), QStringLiteral("-out"), d + QStringLiteral("/server.csr"),
         QStringLiteral("-subj"), QStringLiteral("/CN=proxy.corvane.test")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("/server.csr"),
         QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), d + QStringLiteral("/ca.key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), d + QStringLiteral("/server.crt"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("/server.ext")},
    };
    for (const QStringList &step : steps) {
        const RunResult r = run(openssl, step);
        if (!r.ok()) {
            *error = QStringLiteral("openssl %1: %2").arg(step.value(0), r.output.trimmed());
            return false;
        }
    }
    // The client core runs as nobody and reads the CA through SSL_CERT_FILE.
    QFile(caFile()).setPermissions(readableByAll);
    return true;
}

// Starts four processes first and waits for them afterwards, so their start-up times overlap. The
// pages read "web-" or "direct-" plus the token, which tells a test which server answered: the web
// one behind the proxy, or the direct one that the client reaches by plain routing.
bool NetnsLab::startServices(QString *error)
{
    const QString www = dir() + QStringLiteral("/www");
    const QString direct = dir() + QStringLiteral("/direct");
    if (!QDir().mkpath(www) || !QDir().mkpath(direct)
        || !writeFile(www + QStringLiteral("/index.html"), "web-" + token_.toUtf8(), readableByAll)
        || !writeFile(direct + QStringLiteral("/index.html"), "direct-" + token_.toUtf8(), readableByAll)) {
        *error = QStringLiteral("cannot write the web folders");
        return false;
    }
    // Python is run with -u below because its output to a pipe would otherwise be buffered, and
    // the "Serving HTTP" line might not arrive before the wait ends.
    const QString python = findProgram(QStringLiteral("python3"));
    // Dual-stack: 192.0.2.10 and 2001:db8:2::10 alike.
    Child *webServer = spawn(web(), {python, QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                     QStringLiteral("80"), QStringLiteral("--bind"), QStringLiteral("::"),
                                     QStringLiteral("--directory"), www});
    Child *directServer = spawn(server(), {python, QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                           QStringLiteral("8080"), QStringLiteral("--bind"), QStringLiteral("::"),
                                           QStringLiteral("--directory"), direct});
    Child *echo = spawn(web(), {QStringLiteral(CORVANE_ROUTING_PROBE), QStringLiteral("udp-echo"), QStringLiteral("192.0.2.10"),
                                QStringLiteral("7007")});
    // Reads none of the machine's configuration, hosts or resolvers, so the one host record is the
    // name it knows. It must stay in the foreground: a daemon would fork away, and the Child would
    // see its process end. An empty --pid-file writes no pid file, and the log goes to stderr,
    // where the wait below finds it.
    Child *dns = spawn(web(), {findProgram(QStringLiteral("dnsmasq")), QStringLiteral("--keep-in-foreground"),
                               QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                               QStringLiteral("--no-hosts"), QStringLiteral("--bind-interfaces"),
                               QStringLiteral("--listen-address=192.0.2.53"), QStringLiteral("--pid-file"),
                               QStringLiteral("--user=nobody"), QStringLiteral("--group=nogroup"),
                               QStringLiteral("--host-record=secret.corvane.test,192.0.2.10"),
                               QStringLiteral("--log-queries"), QStringLiteral("--log-facility=-")});
    if (!webServer->waitForLine(QStringLiteral("Serving HTTP"), 10000)) {
        *error = QStringLiteral("the web server did not start: ") + webServer->output();
        return false;
    }
    if (!directServer->waitForLine(QStringLiteral("Serving HTTP"), 10000)) {
        *error = QStringLiteral("the direct web server did not start: ") + directServer->output();
        return false;
    }
    if (!echo->waitForLine(QStringLiteral("listening"), 10000)) {
        *error = QStringLiteral("the UDP echo did not start: ") + echo->output();
        return false;
    }
    if (!dns->waitForLine(QStringLiteral("started, version"), 10000)) {
        *error = QStringLiteral("dnsmasq did not start: ") + dns->output();
        return false;
    }
    return true;
}

void PrintTo(const ProxyInbound &inbound, std::ostream *out)
{
    *out << inbound.tag;
}

// GoogleTest allows letters, digits and underscores in a parameter's name, so "vmess-ws-tls"
// becomes "vmess_ws_tls".
std::string inboundTestName(const ProxyInbound &inbound)
{
    std::string name = inbound.tag;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// One table for both sides: startProxyServer() makes an inbound of each row and shareLink() makes
// the matching link. Ports must differ, since the inbounds share one address, and so must tags,
// since proxyInbound() returns the first match. The cipher at the end is given for the shadowsocks
// rows, the ones that read it.
const std::vector<ProxyInbound> &NetnsLab::proxyInbounds()
{
    static const std::vector<ProxyInbound> inbounds = {
        {"vmess-tcp", 10001, "vmess", "tcp", false},
        {"vmess-tls", 10002, "vmess", "tcp", true},
        {"trojan-tls", 10003, "trojan", "tcp", true},
        {"vmess-ws", 10004, "vmess", "ws", false},
        {"vmess-ws-tls", 10005, "vmess", "ws", true},
        {"vless-tcp", 10011, "vless", "tcp", false},
        {"vless-tls", 10012, "vless", "tcp", true},
        {"vless-ws", 10013, "vless", "ws", false},
        {"vless-ws-tls", 10014, "vless", "ws", true},
        {"trojan-ws-tls", 10023, "trojan", "ws", true},
        {"ss-tcp", 10031, "shadowsocks", "tcp", false, "aes-128-gcm"},
        {"ss-tls", 10032, "shadowsocks", "tcp", true, "chacha20-poly1305"},
        {"ss-ws", 10033, "shadowsocks", "ws", false, "aes-128-gcm"},
        {"ss-ws-tls", 10034, "shadowsocks", "ws", true, "chacha20-poly1305"},
    };
    return inbounds;
}

// The pointer goes into the static table, so it outlives any lab; an unknown tag gives null, which
// callers must check before using it.
const ProxyInbound *NetnsLab::proxyInbound(const QString &tag)
{
    for (const ProxyInbound &inbound : proxyInbounds()) {
        if (tag == QLatin1String(inbound.tag))
            return &inbound;
    }
    return nullptr;
}

QString NetnsLab::shareLink(const ProxyInbound &inbound) const
{
    const QString protocol = QString::fromLatin1(inbound.protocol);
    const QString network = QString::fromLatin1(inbound.network);
    const QString name = QString::fromLatin1(inbound.tag);
    // A vmess link is base64 of a JSON payload, not a URL with a query, so it is built and
    // returned here. Fields that do not apply stay present but empty: host and path without ws,
    // tls and sni without TLS.
    if (protocol == QLatin1String("vmess")) {
        QJsonObject payload{
            {QStringLiteral("v"), QStringLiteral("2")},
            {QStringLiteral("ps"), name},
            {QStringLiteral("add"), proxyAddress()},
            {QStringLiteral("port"), QString::number(inbound.port)},
            {QStringLiteral("id"), uuid_},
            {QStringLiteral("aid"), QStringLiteral("0")},
            {QStringLiteral("scy"), QStringLiteral("aes-128-gcm")},
            {QStringLiteral("net"), network},
            {QStringLiteral("type"), QStringLiteral("none")},
            {QStringLiteral("host"), network == QLatin1String("ws") ? proxyServerName() : QString()},
            {QStringLiteral("path"), network == QLatin1String("ws") ? wsPath() : QString()},
            {QStringLiteral("tls"), inbound.tls ? QStringLiteral("tls") : QString()},
            {QStringLiteral("sni"), inbound.tls ? proxyServerName() : QString()},
        };
        return QStringLiteral("vmess://")
               + QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64());
    }
    // The other protocols share one URL form. For "vless-tls" the query holds type=tcp,
    // security=tls, the sni and encryption=none, and the tag becomes the fragment.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), network);
    query.addQueryItem(QStringLiteral("security"), inbound.tls ? QStringLiteral("tls") : QStringLiteral("none"));
    if (inbound.tls)
        query.addQueryItem(QStringLiteral("sni"), proxyServerName());
    if (network == QLatin1String("ws")) {
        query.addQueryItem(QStringLiteral("host"), proxyServerName());
        query.addQueryItem(QStringLiteral("path"), wsPath());
    }
    QString userInfo;
    QString scheme = protocol;
    if (protocol == QLatin1String("vless")) {
        userInfo = uuid_;
        query.addQueryItem(QStringLiteral("encryption"), QStringLiteral("none"));
    } else if (protocol == QLatin1String("trojan")) {
        userInfo = trojanPassword_;
    } else {
        scheme = QStringLiteral("ss");
        // Shadowsocks puts "method:password" in the user part as base64. The URL alphabet without
        // padding keeps "+", "/" and "=" out of it, which would otherwise need escaping.
        const QByteArray credentials = QByteArray(inbound.method) + ':' + shadowsocksPassword_.toUtf8();
        userInfo = QString::fromLatin1(credentials.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    // The query goes in last, together with the name in a single arg() call. A percent-encoded
    // character such as %2C would look like the place marker %2 to any later arg().
    return QStringLiteral("%1://%2@%3:%4?%5#%6")
        .arg(scheme, userInfo, proxyAddress())
        .arg(inbound.port)
        .arg(query.toString(QUrl::FullyEncoded), name);
}

bool NetnsLab::startProxyServer(QString *error)
{
    // The configuration names the certificate files, so they must exist before the core starts.
    if (!makeCertificates(error))
        return false;
    const QString dirPath = dir();
    QJsonArray inbounds;
    for (const ProxyInbound &inbound : proxyInbounds()) {
        const QString protocol = QString::fromLatin1(inbound.protocol);
        const QString email = QString::fromLatin1(inbound.tag) + QStringLiteral("@corvane.test");
        QJsonObject settings;
        if (protocol == QLatin1String("vmess")) {
            settings = {{QStringLiteral("clients"),
                         QJsonArray{QJsonObject{{QStringLiteral("id"), uuid_}, {QStringLiteral("alterId"), 0}, {QStringLiteral("email"), email}}}}};
        } else if (protocol == QLatin1String("vless")) {
            settings = {{QStringLiteral("clients"), QJsonArray{QJsonObject{{QStringLiteral("id"), uuid_}, {QStringLiteral("email"), email}}}},
                        {QStringLiteral("decryption"), QStringLiteral("none")}};
        } else if (protocol == QLatin1String("trojan")) {
            settings = {{QStringLiteral("clients"),
                         QJsonArray{QJsonObject{{QStringLiteral("password"), trojanPassword_}, {QStringLiteral("email"), email}}}}};
        } else {
            settings = {{QStringLiteral("method"), QString::fromLatin1(inbound.method)},
                        {QStringLiteral("password"), shadowsocksPassword_},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("network"), QStringLiteral("tcp,udp")}};
        }
        QJsonObject stream{{QStringLiteral("network"), QString::fromLatin1(inbound.network)}};
        // The path must be the one shareLink() puts in the link, or the core turns the WebSocket
        // request away.
        if (QLatin1String(inbound.network) == QLatin1String("ws"))
            stream.insert(QStringLiteral("wsSettings"), QJsonObject{{QStringLiteral("path"), wsPath()}});
        if (inbound.tls) {
            stream.insert(QStringLiteral("security"), QStringLiteral("tls"));
            stream.insert(QStringLiteral("tlsSettings"),
                          QJsonObject{{QStringLiteral("certificates"),
                                       QJsonArray{QJsonObject{{QStringLiteral("certificateFile"), dirPath + QStringLiteral("/server.crt")},
                                                              {QStringLiteral("keyFile"), dirPath + QStringLiteral("/server.key")}}}}});
        }
        inbounds.append(QJsonObject{{QStringLiteral("tag"), QString::fromLatin1(inbound.tag)},
                                    {QStringLiteral("listen"), proxyAddress()},
                                    {QStringLiteral("port"), inbound.port},
                                    {QStringLiteral("protocol"), protocol},
                                    {QStringLiteral("settings"), settings},
                                    {QStringLiteral("streamSettings"), stream}});
    }
    // The access log goes to the file that accessLog() reads. The single freedom outbound connects
    // straight from the server's namespace, which is what gives proxied traffic its way to the web
    // side.
    const QJsonObject config{
        {QStringLiteral("log"), QJsonObject{{QStringLiteral("access"), dirPath + QStringLiteral("/access.log")},
                                            {QStringLiteral("loglevel"), QStringLiteral("warning")}}},
        {QStringLiteral("inbounds"), inbounds},
        {QStringLiteral("outbounds"), QJsonArray{QJsonObject{{QStringLiteral("protocol"), QStringLiteral("freedom")}}}},
    };
    const QString path = dirPath + QStringLiteral("/server.json");
    // It holds the lab's credentials, so the owner alone may read it; the server core runs as the
    // same user as the test.
    if (!writeFile(path, QJsonDocument(config).toJson(), QFile::ReadOwner | QFile::WriteOwner)) {
        *error = QStringLiteral("cannot write the server configuration");
        return false;
    }
    Child *core = spawn(server(), {findProgram(QStringLiteral("v2ray")), QStringLiteral("-config"), path});
    // "started" comes last; a configuration error ends the process instead.
    if (!core->waitForLine(QStringLiteral(" started"), 10000)) {
        *error = QStringLiteral("the server core did not start: ") + core->output();
        return false;
    }
    return true;
}

QString NetnsLab::accessLog() const
{
    QFile file(dir() + QStringLiteral("/access.log"));
    // There is no file until the core opens it, so a log that cannot be read counts as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The core writes the log on its own time, so an entry may come a little after the reply the test
// has already seen; the file is read again every 50 ms. The whole log is searched, so an earlier
// entry with the same text is enough. The thread sleeps in between, and no event loop runs.
bool NetnsLab::waitForAccess(const QString &needle, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!accessLog().contains(needle)) {
        if (deadline.hasExpired())
            return false;
        ::usleep(50 * 1000);
    }
    return true;
}

} // namespace corvane::test
