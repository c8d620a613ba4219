#include "privileged/linuxrouting.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>

#include <nftables/libnftables.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcRouting, "corvane.privileged.routing")

constexpr int ipTimeoutMs = 10000;
// Deleting a rule removes one copy; earlier runs that died half-way may have left a few.
constexpr int ruleCopiesToDelete = 4;
constexpr qsizetype maxErrorLength = 2000;

QString hex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Private and special-purpose ranges that stay direct. The TEST-NET ranges are not among them.
const char *const privateIpv4 = "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 100.64.0.0/10, 169.254.0.0/16";
const char *const privateIpv6 = "fc00::/7, fe80::/10";

QString ipProgram()
{
    // Root must never run an `ip` found through PATH.
    for (const char *candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        const QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return {};
}

enum class Family { V4, V6 };

// Runs `ip -4|-6 -batch -` with `commands` on its standard input (the family cannot be given per
// line). With `force`, ip goes on after a failed line and the result is ignored: deleting what
// may not be there.
bool runIpBatch(Family family, const QStringList &commands, bool force, QString *error)
{
    const QString program = ipProgram();
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("iproute2's ip was not found");
        return false;
    }
    QProcess ip;
    QProcessEnvironment env;
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    ip.setProcessEnvironment(env);
    QStringList args = {family == Family::V4 ? QStringLiteral("-4") : QStringLiteral("-6")};
    if (force)
        args << QStringLiteral("-force");
    args << QStringLiteral("-batch") << QStringLiteral("-");
    ip.start(program, args);
    if (!ip.waitForStarted(ipTimeoutMs)) {
        if (error)
            *error = QStringLiteral("ip did not start: ") + ip.errorString();
        return false;
    }
    ip.write(commands.join(QLatin1Char('\n')).toLatin1() + '\n');
    ip.closeWriteChannel();
    if (!ip.waitForFinished(ipTimeoutMs)) {
        ip.kill();
        ip.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("ip did not finish in time");
        return false;
    }
    if (force)
        return true;
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("ip failed: ")
                     + QString::fromLocal8Bit(ip.readAllStandardError() + ip.readAllStandardOutput()).trimmed().left(maxErrorLength);
        }
        return false;
    }
    return true;
}

QString anyPrefix(Family family)
{
    return family == Family::V4 ? QStringLiteral("0.0.0.0/0") : QStringLiteral("::/0");
}

bool addRoutes(Family family, QString *error)
{
    const QString table = QString::number(LinuxRouting::routeTable);
    return runIpBatch(family,
                      {QStringLiteral("rule add fwmark %1 lookup %2").arg(hex(LinuxRouting::routingMark), table),
                       QStringLiteral("route replace local %1 dev lo table %2").arg(anyPrefix(family), table)},
                      false, error);
}

void deleteRoutes(Family family)
{
    const QString table = QString::number(LinuxRouting::routeTable);
    QStringList lines;
    for (int i = 0; i < ruleCopiesToDelete; ++i)
        lines << QStringLiteral("rule del fwmark %1 lookup %2").arg(hex(LinuxRouting::routingMark), table);
    lines << QStringLiteral("route del local %1 dev lo table %2").arg(anyPrefix(family), table);
    runIpBatch(family, lines, true, nullptr);
}

void deleteAllRoutes()
{
    deleteRoutes(Family::V4);
    deleteRoutes(Family::V6);
}

QSet<int> openDescriptors()
{
    QSet<int> fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (ok && fd != own)
            fds.insert(fd);
    }
    ::closedir(dir);
    return fds;
}

// One address as nft reads it: plain IPv4 or IPv6 without a zone, IPv4-mapped IPv6 as IPv4.
// Empty when the address cannot be a server's.
QString serverAddressText(const QHostAddress &address, bool *ipv6, QString *error)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        if (v4 == 0 || v4 == 0xffffffffu) {
            *error = QStringLiteral("not a server address: %1").arg(address.toString());
            return {};
        }
        *ipv6 = false;
        return QHostAddress(v4).toString();
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        *error = QStringLiteral("not an IP address: %1").arg(address.isNull() ? QStringLiteral("(empty)") : address.toString());
        return {};
    }
    const Q_IPV6ADDR raw = address.toIPv6Address();
    bool allZero = true;
    for (quint8 byte : raw.c)
        allZero = allZero && byte == 0;
    if (allZero || address.isMulticast()) {
        *error = QStringLiteral("not a server address: %1").arg(address.toString());
        return {};
    }
    *ipv6 = true;
    return QHostAddress(raw).toString(); // rebuilt without the zone
}

// The two element lists, "a, b" each, or false with *error.
bool serverElements(const QList<QHostAddress> &addresses, QStringList *v4, QStringList *v6, QString *error)
{
    if (addresses.size() > LinuxRouting::maxServerAddresses) {
        *error = QStringLiteral("too many server addresses (%1, at most %2)")
                     .arg(addresses.size())
                     .arg(LinuxRouting::maxServerAddresses);
        return false;
    }
    for (const QHostAddress &address : addresses) {
        bool isV6 = false;
        const QString text = serverAddressText(address, &isV6, error);
        if (text.isEmpty())
            return false;
        QStringList &list = isV6 ? *v6 : *v4;
        if (!list.contains(text))
            list << text;
    }
    return true;
}

} // namespace

QString LinuxRouting::serverSetScript(const QList<QHostAddress> &addresses, QString *error)
{
    QStringList v4, v6;
    if (!serverElements(addresses, &v4, &v6, error))
        return {};
    const QString table = QStringLiteral("inet ") + QLatin1String(tableName);
    QString script = QStringLiteral("flush set %1 servers4\nflush set %1 servers6\n").arg(table);
    if (!v4.isEmpty())
        script += QStringLiteral("add element %1 servers4 { %2 }\n").arg(table, v4.join(QStringLiteral(", ")));
    if (!v6.isEmpty())
        script += QStringLiteral("add element %1 servers6 { %2 }\n").arg(table, v6.join(QStringLiteral(", ")));
    return script;
}

QString LinuxRouting::rulesetFor(const RoutingPlan &plan, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (plan.tproxyPort == 0) {
        *error = QStringLiteral("the inbound port is missing");
        return {};
    }
    if (plan.coreMark == 0 || plan.coreMark == routingMark) {
        *error = QStringLiteral("the core's mark must be non-zero and differ from %1").arg(hex(routingMark));
        return {};
    }
    if (plan.coreUid == 0 || plan.coreUid == static_cast<uid_t>(-1)) {
        *error = QStringLiteral("the core must run as a user of its own, not root");
        return {};
    }
    QStringList v4, v6;
    if (!serverElements(plan.serverAddresses, &v4, &v6, error))
        return {};

    const QString mark = hex(routingMark);
    const QString port = QString::number(plan.tproxyPort);
    const auto elements = [](const QStringList &list) {
        return list.isEmpty() ? QString() : QStringLiteral(" elements = { %1 };").arg(list.join(QStringLiteral(", ")));
    };

    QString s;
    s += QStringLiteral("table inet %1 {\n").arg(QLatin1String(tableName));
    // The table belongs to this process's netlink socket: the kernel deletes it when we die.
    s += QStringLiteral("  flags owner\n");
    s += QStringLiteral("  set servers4 { type ipv4_addr;%1 }\n").arg(elements(v4));
    s += QStringLiteral("  set servers6 { type ipv6_addr;%1 }\n").arg(elements(v6));

    s += QStringLiteral("  chain output {\n"
                        "    type route hook output priority mangle; policy accept;\n");
    // The core's own traffic, by user and by mark: capturing it again would loop.
    s += QStringLiteral("    meta skuid %1 return\n").arg(plan.coreUid);
    s += QStringLiteral("    meta mark %1 return\n").arg(hex(plan.coreMark));
    // Answers to connections that came in from outside leave the way they came.
    s += QStringLiteral("    ct direction reply return\n");
    // What stays on this machine, and broadcast and multicast, which no proxy carries.
    s += QStringLiteral("    fib daddr type { local, broadcast, multicast } return\n");
    s += QStringLiteral("    icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } return\n");
    s += QStringLiteral("    ip daddr @servers4 return\n"
                        "    ip6 daddr @servers6 return\n");
    if (!plan.ipv6Enabled) {
        // Fails closed: IPv6 the core does not carry may only stay on the LAN, and never for DNS.
        s += QStringLiteral("    meta nfproto ipv6 meta l4proto { tcp, udp } th dport 53 reject with icmpx admin-prohibited\n");
        s += QStringLiteral("    ip6 daddr != { %1 } reject with icmpx admin-prohibited\n").arg(QLatin1String(privateIpv6));
    }
    // DNS is captured even when it goes to a resolver on the LAN.
    s += QStringLiteral("    meta l4proto { tcp, udp } th dport 53 meta mark set %1 return\n").arg(mark);
    s += QStringLiteral("    ip daddr { %1 } return\n").arg(QLatin1String(privateIpv4));
    s += QStringLiteral("    ip6 daddr { %1 } return\n").arg(QLatin1String(privateIpv6));
    s += QStringLiteral("    meta l4proto { tcp, udp } meta mark set %1 return\n").arg(mark);
    // What the core cannot carry (ping and other protocols) would show the real address: refuse it.
    s += QStringLiteral("    reject with icmpx admin-prohibited\n");
    s += QStringLiteral("  }\n");

    s += QStringLiteral("  chain prerouting {\n"
                        "    type filter hook prerouting priority mangle; policy accept;\n");
    // Later packets of a connection the core already accepted. TCP only: a core that keeps its
    // UDP answer sockets (bound to the remote address, transparent) would otherwise be handed
    // the next datagram on one of them instead of on its inbound.
    s += QStringLiteral("    iif lo meta l4proto tcp socket transparent 1 meta mark set %1 accept\n").arg(mark);
    // Only what our output chain marked; traffic passing through or arriving is none of ours.
    s += QStringLiteral("    meta mark != %1 return\n").arg(mark);
    s += QStringLiteral("    meta l4proto { tcp, udp } tproxy ip to 127.0.0.1:%1 meta mark set %2 accept\n").arg(port, mark);
    if (plan.ipv6Enabled)
        s += QStringLiteral("    meta l4proto { tcp, udp } tproxy ip6 to [::1]:%1 meta mark set %2 accept\n").arg(port, mark);
    s += QStringLiteral("  }\n");
    s += QStringLiteral("}\n");
    return s;
}

LinuxRouting::LinuxRouting() = default;

LinuxRouting::~LinuxRouting()
{
    remove();
}

bool LinuxRouting::fail(const QString &message)
{
    lastError_ = message;
    qCWarning(lcRouting).noquote() << message;
    return false;
}

bool LinuxRouting::openContext()
{
    if (ctx_)
        return true;
    // libnftables exits the whole process when it cannot open its socket; find out first.
    const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (probe < 0)
        return fail(QStringLiteral("cannot open a netfilter socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    ::close(probe);

    const QSet<int> before = openDescriptors();
    ctx_ = nft_ctx_new(NFT_CTX_DEFAULT);
    if (!ctx_)
        return fail(QStringLiteral("cannot create an nftables context"));
    // libmnl opens the socket without close-on-exec. A child that inherited it (the core, ip)
    // would keep our table alive after we die, and could change it.
    for (int fd : openDescriptors() - before) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    nft_ctx_buffer_output(ctx_);
    nft_ctx_buffer_error(ctx_);
    return true;
}

void LinuxRouting::closeContext()
{
    if (!ctx_)
        return;
    nft_ctx_free(ctx_); // closes the socket: the kernel drops the owned table if it is still there
    ctx_ = nullptr;
}

bool LinuxRouting::runNft(const QString &script)
{
    const int rc = nft_run_cmd_from_buffer(ctx_, script.toUtf8().constData());
    nft_ctx_get_output_buffer(ctx_);
    if (rc == 0)
        return true;
    const QString message = QString::fromLocal8Bit(nft_ctx_get_error_buffer(ctx_)).trimmed().left(maxErrorLength);
    return fail(QStringLiteral("nftables refused the rules: ") + message);
}

bool LinuxRouting::apply(const RoutingPlan &plan)
{
    QString error;
    const QString ruleset = rulesetFor(plan, &error);
    if (ruleset.isEmpty())
        return fail(error);
    if (!openContext())
        return false;
    return applied_ ? reapply(plan, ruleset) : applyFirst(plan, ruleset);
}

bool LinuxRouting::applyFirst(const RoutingPlan &plan, const QString &ruleset)
{
    // The owned table goes in first and serves as the lock: while another live process holds
    // it, nothing of that process's routing is touched. Until the rule follows (milliseconds),
    // marked packets take the main table, as they did before.
    if (!runNft(ruleset)) {
        // A table of our name without an owner (made by hand, or by an older build) refuses the
        // owner flag; one that a live process owns refuses deletion as well.
        const QString first = lastError_;
        if (!runNft(QStringLiteral("delete table inet %1\n").arg(QLatin1String(tableName))) || !runNft(ruleset)) {
            closeContext();
            return fail(first);
        }
    }
    deleteAllRoutes();
    QString error;
    if (!addRoutes(Family::V4, &error) || (plan.ipv6Enabled && !addRoutes(Family::V6, &error))) {
        closeContext(); // the kernel drops the table with the socket
        deleteAllRoutes();
        return fail(error);
    }
    ipv6Routes_ = plan.ipv6Enabled;
    applied_ = true;
    lastError_.clear();
    qCInfo(lcRouting).noquote() << "capturing through port" << plan.tproxyPort << "with"
                                << plan.serverAddresses.size() << "server address(es), IPv6"
                                << (plan.ipv6Enabled ? "carried" : "refused");
    return true;
}

bool LinuxRouting::reapply(const RoutingPlan &plan, const QString &ruleset)
{
    QString error;
    const bool addIpv6 = plan.ipv6Enabled && !ipv6Routes_;
    if (addIpv6 && !addRoutes(Family::V6, &error)) {
        deleteRoutes(Family::V6);
        return fail(error);
    }
    // One transaction: the old rules stay in force until the new ones replace them.
    if (!runNft(QStringLiteral("delete table inet %1\n").arg(QLatin1String(tableName)) + ruleset)) {
        if (addIpv6)
            deleteRoutes(Family::V6);
        return false;
    }
    if (ipv6Routes_ && !plan.ipv6Enabled)
        deleteRoutes(Family::V6);
    ipv6Routes_ = plan.ipv6Enabled;
    lastError_.clear();
    return true;
}

bool LinuxRouting::setServerAddresses(const QList<QHostAddress> &addresses)
{
    if (!applied_)
        return fail(QStringLiteral("routing is not applied"));
    QString error;
    const QString script = serverSetScript(addresses, &error);
    if (script.isEmpty())
        return fail(error);
    if (!runNft(script))
        return false;
    lastError_.clear();
    return true;
}

void LinuxRouting::remove()
{
    if (ctx_ && applied_)
        runNft(QStringLiteral("delete table inet %1\n").arg(QLatin1String(tableName)));
    closeContext();
    if (applied_)
        deleteAllRoutes();
    applied_ = false;
    ipv6Routes_ = false;
}

void LinuxRouting::removeLeftovers()
{
    // An owned table dies with its process, but a table of our name made without the owner flag
    // (by hand, say) would block apply(). One that a live process owns refuses deletion: that
    // process routes the machine right now (the program itself, as root), so its rule and route
    // stay too.
    const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (probe >= 0) {
        ::close(probe);
        if (nft_ctx *ctx = nft_ctx_new(NFT_CTX_DEFAULT)) {
            nft_ctx_buffer_output(ctx);
            nft_ctx_buffer_error(ctx);
            const QByteArray table = QByteArray("table inet ") + tableName + '\n';
            nft_run_cmd_from_buffer(ctx, ("delete " + table).constData());
            const bool held = nft_run_cmd_from_buffer(ctx, ("list " + table).constData()) == 0;
            nft_ctx_free(ctx);
            if (held) {
                qCInfo(lcRouting) << "another live process routes through our table; leaving its rule and route";
                return;
            }
        }
    }
    deleteAllRoutes();
}

} // namespace corvane
