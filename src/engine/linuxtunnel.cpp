/*
 * Brings a machine-wide tunnel up and down: it finds a core, compiles its configuration to text,
 * resolves the server's addresses and hands all of it to a PrivilegedSide, which is either the
 * helper over D-Bus or a backend in this process. Connect, disconnect and recovery take turns,
 * each waiting through lastOperation_ for the operation queued before it. side_ holds the session
 * and is filled only once its start has succeeded. A disconnect does not interrupt a running
 * connect; it sets connectCancelled_, which connectSteps() reads between its steps, and then waits
 * for its own turn.
 */
#include "engine/linuxtunnel.h"

#include "base/async.h"
#include "base/errorinfo.h"
#include "engine/helperclient.h"
#include "engine/inprocessside.h"
#include "engine/latencyprobes.h"
#include "engine/operationturn.h"
#include "engine/runtimedirs.h"
#include "engine/linuxtunnelerror.h"
#include "engine/signalwait.h"
#include "engine/tproxyconfig.h"
#include "links/coreadapter.h"
#include "links/xrayprofile.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <unistd.h>

#include <stdexcept>
#include <utility>

// Awaited results are taken into a local before they are tested (g++ 12 miscompiles a co_await
// inside a condition when the task really suspends).

namespace corvane {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

} // namespace

LinuxTunnel::LinuxTunnel(LogCallback onLog, StatusCallback onStatus, LinuxTunnelOptions options)
    : onLog_(std::move(onLog))
    , onStatus_(std::move(onStatus))
    , options_(std::move(options))
    , owner_(std::make_unique<QObject>())
{
    const LogCallback logLine = [this](const LogArea &area, const QString &message) { log(area, message); };
    // Probes run the same core a connect finds (Debian's v2ray, say), not a bundled xray.
    probes_ = std::make_unique<LatencyProbes>(owner_.get(), logLine, LatencyProbes::locatedCore(),
        ProbeLimits { .budget = options_.probeBudget, .commandLimit = options_.commandLimit });
}

LinuxTunnel::~LinuxTunnel()
{
    // Cleared first so that tearing the side down cannot call onLoss() on a half-destroyed object.
    // The probes were given a raw pointer to owner_, so they go before it.
    if (side_)
        side_->setLossHandler({});
    side_.reset();
    probes_.reset();
    owner_.reset();
}

void LinuxTunnel::log(const LogArea &area, const QString &message) const
{
    if (onLog_)
        onLog_(area, message);
}

void LinuxTunnel::report(const DesktopTunnelStatus &status) const
{
    if (onStatus_)
        onStatus_(status);
}

QDBusConnection LinuxTunnel::systemBus() const
{
    return options_.systemBus ? options_.systemBus() : QDBusConnection::systemBus();
}

bool LinuxTunnel::canRunInProcess() const
{
    return ::geteuid() == 0 && static_cast<bool>(options_.inProcessBackend);
}

QCoro::Task<std::unique_ptr<PrivilegedSide>> LinuxTunnel::chooseSide() const
{
    const auto logLine = [this](const LogArea &area, const QString &message) { log(area, message); };
    // automatic sets both flags, so the helper is tried first and this process is the fallback. A
    // fixed side sets just one: Side::helper without a helper ends in helperMissing even when the
    // program runs as root.
    const bool wantHelper = options_.side != LinuxTunnelOptions::Side::inProcess;
    const bool wantInProcess = options_.side != LinuxTunnelOptions::Side::helper;
    if (wantHelper) {
        QDBusConnection bus = systemBus();
        const bool available = co_await HelperClient::isAvailable(bus, options_.busLimit);
        if (available) {
            log(lc::engineVpn, QStringLiteral("routing through corvane-vps-helper on the system bus"));
            co_return std::make_unique<HelperClient>(bus, logLine, options_.helperCallLimit);
        }
    }
    if (wantInProcess && canRunInProcess()) {
        log(lc::engineVpn, QStringLiteral("no helper on the system bus; routing in this process, which runs as root"));
        co_return std::make_unique<InProcessSide>(options_.inProcessBackend());
    }
    throw LinuxTunnelError(LinuxTunnelFailure::helperMissing,
        QStringLiteral("corvane-vps-helper is not on the system bus and the program does not run as root"));
}

std::string LinuxTunnel::coreConfig(const DesktopConnectOptions &options, const links::CoreInfo &core, quint16 port,
    const QStringList &dnsServers, std::vector<std::string> *warnings)
{
    if (!options.link)
        throw std::invalid_argument("connect without a link");
    // The order matters: the profile gets its TPROXY port, mark and resolvers first, so
    // adaptForCore() sees the complete configuration and can fit those parts to the core too.
    nlohmann::ordered_json profile = links::XrayProfile(options.link, false).toJson();
    profile = tproxyConfig(std::move(profile),
        TproxySettings { .port = port, .mark = coreMark, .ipv6Enabled = options.ipv6Enabled, .dnsServers = dnsServers });
    links::AdaptResult adapted = links::adaptForCore(std::move(profile), core);
    if (warnings)
        *warnings = std::move(adapted.warnings);
    return adapted.config.dump();
}

quint16 LinuxTunnel::pickTproxyPort()
{
    // The inbound takes TCP and UDP on one port: both must be free.
    for (int attempt = 0; attempt < 16; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            continue;
        // The system picks the TCP port, and UDP is tried on the same number while the TCP socket
        // still holds it. If TCP gets 40001 but UDP 40001 is taken, both sockets close and the
        // next round starts over; after 16 failed rounds the result is 0.
        const quint16 port = tcp.serverPort();
        QUdpSocket udp;
        if (port >= 1024 && udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

QCoro::Task<QStringList> LinuxTunnel::serverAddresses(QString host) const
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return QStringList { literal.toString() };
    QHostInfo result;
    SignalWait wait;
    // The callback writes to locals of this coroutine, so it must not run after they are gone:
    // wait is its context object, and a lookup that times out is aborted.
    const int lookupId = QHostInfo::lookupHost(host, &wait, [&result, &wait](const QHostInfo &info) {
        result = info;
        wait.fire();
    });
    const bool answered = co_await wait.wait(options_.hostLookupLimit);
    if (!answered) {
        QHostInfo::abortHostLookup(lookupId);
        co_return QStringList {};
    }
    QStringList addresses;
    for (const QHostAddress &address : result.addresses()) {
        // An IPv4-mapped answer goes in its IPv4 form, as the root side expects.
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        const QString text = isV4 ? QHostAddress(v4).toString() : address.toString();
        // Compared after the conversion, so an IPv4 address and its IPv4-mapped twin count as one
        // entry. Answers beyond 64 distinct ones are dropped.
        if (!addresses.contains(text) && addresses.size() < 64)
            addresses << text;
    }
    co_return addresses;
}

QCoro::Task<> LinuxTunnel::connect(DesktopConnectOptions options)
{
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    const BusyFlag busy(connecting_);
    // Reset only when the turn has come. Any earlier, it could wipe the mark a disconnect left for
    // the connect still running ahead, which has yet to read it.
    connectCancelled_ = false;
    co_await connectSteps(std::move(options));
}

QCoro::Task<> LinuxTunnel::connectSteps(DesktopConnectOptions options)
{
    // Runs before anything is checked, so a connect that fails later still leaves the old session
    // stopped. The handler is cleared because this stop is intended and must not be reported as a
    // loss.
    if (side_) {
        std::unique_ptr<PrivilegedSide> previous = std::move(side_);
        previous->setLossHandler({});
        co_await previous->stop();
    }
    if (!options.link)
        throw std::invalid_argument("connect without a link");

    std::optional<QString> resources = options_.resourcesDir;
    if (!resources) {
        std::optional<QString> bundled = co_await bundledResourcesDir();
        resources = std::move(bundled);
    }
    const std::optional<FoundCore> found = co_await CoreLocator::find(resources, options_.versionLimit);
    if (!found)
        throw LinuxTunnelError(LinuxTunnelFailure::coreMissing, QStringLiteral("neither xray nor v2ray was found"));
    log(lc::engineXray, QStringLiteral("core: %1 (%2)").arg(QString::fromStdString(found->info.name()), found->path));

    if (!options.bypassRuleSets.isEmpty())
        log(lc::engineVpn, QStringLiteral("routing categories are not applied: the core has no rule data for them"));

    const quint16 port = pickTproxyPort();
    if (port == 0)
        throw LinuxTunnelError(LinuxTunnelFailure::helperFailed, QStringLiteral("no free local port for the core"));
    const QStringList dns = coreDnsServers(readSmallFile(options_.resolvConf), options.ipv6Enabled);
    std::vector<std::string> warnings;
    // A key the core would run weaker than it says stops here, before anything starts.
    const std::string config = coreConfig(options, found->info, port, dns, &warnings);
    for (const std::string &warning : warnings)
        log(lc::engineXray, QString::fromStdString(warning));

    const QString host = QString::fromStdString(options.link->serverHost());
    const QStringList addresses = co_await serverAddresses(host);
    if (addresses.isEmpty())
        throw LinuxTunnelError(LinuxTunnelFailure::serverUnresolved, QStringLiteral("the server's host has no address"));
    // No side has been started yet, so there is nothing to undo; the connect ends without an error
    // and without reporting connected.
    if (connectCancelled_)
        co_return;

    std::unique_ptr<PrivilegedSide> side = co_await chooseSide();
    SessionParams params { .serverAddresses = addresses,
        .tproxyPort = port,
        .ipv6Enabled = options.ipv6Enabled,
        .corePath = QFileInfo(found->path).canonicalFilePath(),
        .coreConfig = QByteArray::fromStdString(config) };
    // Before the start: a core that dies the moment it is up must not go unheard.
    side->setLossHandler([this](const TunnelLoss &loss) { onLoss(loss); });
    // side stays local until the start succeeds; if it throws, side_ remains empty and no later
    // disconnect tries to stop a session that never came up.
    co_await side->start(std::move(params));
    side_ = std::move(side);
    // The running side is left in side_ here: the disconnect that set the flag is queued behind
    // this turn and stops it there.
    if (connectCancelled_) {
        log(lc::engineVpn, QStringLiteral("connect abandoned: a disconnect came first"));
        co_return;
    }
    report(DesktopTunnelStatus::connected());
}

void LinuxTunnel::onLoss(const TunnelLoss &loss)
{
    log(lc::engineVpn, loss.part == TunnelPart::privilegedHelper
            ? QStringLiteral("the tunnel fell down: the helper left the system bus")
            : QStringLiteral("the tunnel fell down: the core ended with code %1").arg(loss.exitCode));
    report(DesktopTunnelStatus::lost(loss));
}

QCoro::Task<> LinuxTunnel::disconnect()
{
    // Told before waiting, so the status changes at once even when a connect ahead is still
    // starting.
    report(DesktopTunnelStatus::disconnected());
    // Only a connect in progress needs the flag; one still queued runs its steps, and this
    // operation then stops its session.
    if (connecting_)
        connectCancelled_ = true;
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    if (!side_)
        co_return;
    std::unique_ptr<PrivilegedSide> side = std::move(side_);
    side->setLossHandler({});
    co_await side->stop();
}

bool LinuxTunnel::hasEarlierSession() const
{
    // Only a root run can have left routing of its own; the helper tidies up after itself, and
    // while it is there the rule and route may be its live session's.
    if (options_.side == LinuxTunnelOptions::Side::helper || !canRunInProcess())
        return false;
    return options_.side == LinuxTunnelOptions::Side::inProcess
        || !HelperClient::isAvailableNow(systemBus(), options_.busLimit);
}

QCoro::Task<bool> LinuxTunnel::recoverEarlierSession(std::optional<QString>)
{
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    // Tested after the wait, since a connect queued earlier may have brought up a session whose
    // rule and route are in use. Having nothing to remove also counts as success.
    if (side_ || !hasEarlierSession())
        co_return true;
    // The owner table died with the run that made it; only its rule and route may be left.
    std::unique_ptr<PrivilegedBackend> backend = options_.inProcessBackend();
    backend->removeLeftovers();
    co_return true;
}

void LinuxTunnel::abandon()
{
    if (!side_)
        return;
    side_->setLossHandler({});
    side_->abandon();
}

bool LinuxTunnel::hasCoreProcess() const
{
    // False while a start is awaited and from the moment a stop begins, because side_ is empty
    // then.
    return side_ && side_->isRunning();
}

} // namespace corvane
