#include "engine/desktoptunnel.h"

#include "base/async.h"
#include "base/errorinfo.h"
#include "links/xrayprofile.h"
#include "engine/latencyprobes.h"
#include "engine/operationturn.h"
#include "engine/loopbackports.h"
#include "engine/macosdnsoverride.h"
#include "engine/runtimedirs.h"
#include "engine/sessionrecovery.h"
#include "engine/tunconfig.h"
#include "engine/tunrunner.h"
#include "engine/xraycore.h"

#include <QFile>
#include <QObject>
#include <QProcess>

#include <stdexcept>
#include <utility>

// Awaited results are always taken into a local before they are tested: g++ 12 miscompiles a
// co_await inside an if condition when the awaited task really suspends (the frame of the
// awaiting coroutine is corrupted).

namespace corvane {

namespace {

QString errorText(std::exception_ptr error)
{
    return ErrorInfo::fromException(error).text;
}

} // namespace

DesktopTunnel::DesktopTunnel(LogCallback onLog, StatusCallback onStatus, DesktopTunnelLimits limits)
    : onLog_(std::move(onLog))
    , onStatus_(std::move(onStatus))
    , limits_(limits)
    , owner_(std::make_unique<QObject>())
    , socksPort_(links::XrayProfile::socksPort)
{
    const LogCallback logLine = [this](const LogArea &area, const QString &message) { log(area, message); };
    xray_ = std::make_unique<XrayCore>(owner_.get(), logLine);
    tun_ = std::make_unique<TunRunner>(owner_.get(), logLine,
        TunRunner::Limits { .readyDeadline = limits_.tunReadyDeadline,
            .stopWait = limits_.forcedStopLimit,
            .hostLookupLimit = limits_.hostLookupLimit,
            .commandLimit = limits_.commandLimit,
            .listenerPort = limits_.tunListenerPort },
        &record_, [this] { saveRecord(); });
    probes_ = std::make_unique<LatencyProbes>(owner_.get(), logLine, limits_.probeBudget, limits_.commandLimit);
    xray_->onUnexpectedExit([this](const CoreExit &exit) { onCoreExit(TunnelPart::proxyCore, exit); });
    tun_->onUnexpectedExit([this](const CoreExit &exit) { onCoreExit(TunnelPart::tunCore, exit); });
}

DesktopTunnel::~DesktopTunnel()
{
    // Nothing of ours may run once we are gone: cut the notifications, then end the children.
    // The sudo wrapper only ever gets the termination signal, which it passes on to sing-box; a
    // kill would orphan the root sing-box. Whatever is left stays in the session record.
    const qint64 wrapper = record_.sudo ? record_.sudo->pid : -1;
    const auto processes = owner_->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() == QProcess::NotRunning)
            continue;
        if (process->processId() == wrapper) {
            process->terminate();
            if (!process->waitForFinished(static_cast<int>(limits_.forcedStopLimit.count())))
                process->setParent(nullptr); // leaked on purpose: its destructor would kill it
            continue;
        }
        process->kill();
        process->waitForFinished(1000);
    }
    probes_.reset();
    tun_.reset();
    xray_.reset();
    owner_.reset();
}

void DesktopTunnel::log(const LogArea &area, const QString &message) const
{
    if (onLog_)
        onLog_(area, message);
}

void DesktopTunnel::report(DesktopConnectionState state)
{
    connected_ = state == DesktopConnectionState::connected;
    if (!onStatus_)
        return;
    onStatus_(state == DesktopConnectionState::connected ? DesktopTunnelStatus::connected()
                                                         : DesktopTunnelStatus::disconnected());
}

bool DesktopTunnel::hasCoreProcess() const
{
    return xray_->isRunning();
}

bool DesktopTunnel::hasTunProcess() const
{
    return tun_->isRunning();
}

void DesktopTunnel::saveRecord()
{
    if (record_.isEmpty()) {
        SessionRecord::remove();
        return;
    }
    // A record that cannot be written means a crash could not be undone later: stop here.
    record_.write();
}

// ---- connection ---------------------------------------------------------------------------

QCoro::Task<> DesktopTunnel::connect(DesktopConnectOptions options)
{
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();

    const BusyFlag busy(connecting_);
    connectCancelled_ = false;
    connectLoss_.reset();
    co_await connectSteps(std::move(options));
}

QCoro::Task<> DesktopTunnel::connectSteps(DesktopConnectOptions options)
{
    // Nothing of this connection may touch the machine without a private place for its record.
    requireWritableDir();
    co_await SessionRecovery::run(onLog_, options.sudoPassword, limits_.forcedStopLimit);
    if (connectCancelled_)
        co_return;

    record_ = SessionRecord {};
    if (!options.link)
        throw std::invalid_argument("connect without a link");
    // The ports are chosen first and compiled in: nothing in the configuration is patched by
    // value afterwards, so a server that listens on 10808 itself keeps its port.
    socksPort_ = pickFreePort(links::XrayProfile::socksPort);
    const int apiPort = pickFreePort(links::XrayProfile::apiPort);
    co_await xray_->run(links::XrayProfile(options.link, true, { .socks = socksPort_, .api = apiPort }).toJson());
    record_.xray = xray_->identity();
    saveRecord();
    if (connectCancelled_) {
        log(lc::engineVpn, QStringLiteral("connect abandoned: a disconnect came first"));
        co_return;
    }

    const bool socksReady = co_await xray_->waitForSocks(socksPort_, limits_.xraySocksDeadline);
    if (connectCancelled_) {
        log(lc::engineVpn, QStringLiteral("connect abandoned: a disconnect came first"));
        co_return;
    }
    if (!socksReady) {
        report(DesktopConnectionState::disconnected);
        stopXRay();
        failOnCoreLoss();
        throw DesktopTunnelException(
            DesktopTunnelFailure::xrayNotReady, QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(socksPort_));
    }

    const QString proxy = QStringLiteral("socks://127.0.0.1:%1").arg(socksPort_);
    const MacTunnelOptions tunnelOptions { .bypassRuleSets = options.bypassRuleSets,
        .ipv6Enabled = options.ipv6Enabled,
        .sudoPassword = options.sudoPassword,
        .vlessUrl = options.vlessUrl };
    std::exception_ptr failure;
    try {
        co_await runMacTunnel(proxy, tunnelOptions);
        // A core that ended while the TUN came up leaves nothing to connect through.
        failOnCoreLoss();
    } catch (...) {
        failure = std::current_exception();
    }
    if (connectCancelled_) {
        // The disconnect waiting behind us undoes whatever this start got to.
        log(lc::engineVpn, QStringLiteral("connect abandoned: a disconnect came first"));
        co_return;
    }
    if (failure) {
        report(DesktopConnectionState::disconnected);
        std::exception_ptr teardownFailure;
        try {
            co_await runMacTunnel(QString());
        } catch (...) {
            teardownFailure = std::current_exception();
        }
        if (teardownFailure)
            log(lc::engineVpn, QStringLiteral("tunnel teardown after failed start: ") + errorText(teardownFailure));
        stopXRay();
        // The core that ended explains the failure better than the step that noticed it.
        if (connectLoss_)
            failure = std::make_exception_ptr(DesktopTunnelException(*connectLoss_));
        std::rethrow_exception(failure);
    }
    report(DesktopConnectionState::connected);
}

void DesktopTunnel::failOnCoreLoss() const
{
    if (connectLoss_)
        throw DesktopTunnelException(*connectLoss_);
}

void DesktopTunnel::onCoreExit(TunnelPart part, const CoreExit &exit)
{
    const QString name = part == TunnelPart::proxyCore ? QStringLiteral("xray") : QStringLiteral("sing-box");
    log(lc::engineVpn,
        QStringLiteral("%1 stopped by itself (exit code %2)").arg(name).arg(exit.exitCode)
            + (exit.lastLines.isEmpty() ? QStringLiteral("; it wrote nothing")
                                        : QStringLiteral("; its last lines:\n") + exit.lastLines));
    TunnelLoss loss { .part = part, .exitCode = exit.exitCode, .lastLines = exit.lastLines };
    if (connecting_) {
        // The connect in progress fails with it; the first core to go is the cause.
        if (!connectLoss_)
            connectLoss_ = std::move(loss);
        if (part == TunnelPart::proxyCore)
            tun_->interruptStart();
        return;
    }
    if (!connected_)
        return;
    connected_ = false;
    fireAndForget(takeDownAfterLoss(std::move(loss)));
}

QCoro::Task<> DesktopTunnel::takeDownAfterLoss(TunnelLoss loss)
{
    // In line with connect and disconnect, so that a disconnect asked for meanwhile waits.
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    std::exception_ptr failure;
    try {
        co_await tearDown();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(lc::engineVpn, QStringLiteral("tunnel teardown after a core stopped: ") + errorText(failure));
    if (onStatus_)
        onStatus_(DesktopTunnelStatus::lost(std::move(loss)));
}

QCoro::Task<> DesktopTunnel::disconnect()
{
    report(DesktopConnectionState::disconnected);
    if (connecting_)
        connectCancelled_ = true;
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    co_await tearDown();
}

QCoro::Task<> DesktopTunnel::tearDown()
{
    std::exception_ptr failure;
    try {
        co_await runMacTunnel(QString());
    } catch (...) {
        failure = std::current_exception();
    }
    // A hung or failed TUN stop must not keep the core running.
    stopXRay();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> DesktopTunnel::recoverEarlierSession(std::optional<QString> password)
{
    const Turn turn = nextTurn(lastOperation_);
    if (turn.previous)
        co_await turn.previous->wait();
    // A session of this very run is ours to end by disconnect, not by recovery.
    if (!record_.isEmpty() || xray_->isRunning() || tun_->isRunning())
        co_return false;
    const bool clean = co_await SessionRecovery::run(onLog_, std::move(password), limits_.forcedStopLimit);
    co_return clean;
}

bool DesktopTunnel::hasEarlierSessionOnDisk()
{
    const QString record = SessionRecord::path();
    const QString backup = MacosDnsOverride::backupFile();
    return (!record.isEmpty() && QFile::exists(record)) || (!backup.isEmpty() && QFile::exists(backup));
}

void DesktopTunnel::abandon()
{
    connected_ = false;
    stopProbes();
    tun_->abandon();
    xray_->stop();
}

void DesktopTunnel::stopXRay()
{
    // A core that already ended by itself still leaves its entry in the record.
    if (!xray_->isRunning() && !record_.xray)
        return;
    xray_->stop();
    record_.xray.reset();
    try {
        saveRecord();
    } catch (const std::exception &error) {
        log(lc::engineVpn, QStringLiteral("could not update the session record: ") + QString::fromUtf8(error.what()));
    }
}

int DesktopTunnel::pickFreePort(int preferred) const
{
    if (LoopbackPorts::canListen(static_cast<quint16>(preferred)))
        return preferred;
    const quint16 chosen = LoopbackPorts::systemChosenPort();
    if (chosen == 0)
        throw std::runtime_error("no free local port on 127.0.0.1");
    log(lc::engineVpn, QStringLiteral("port %1 is busy, using %2 instead").arg(preferred).arg(chosen));
    return chosen;
}

// ---- TUN stage ----------------------------------------------------------------------------

QCoro::Task<> DesktopTunnel::runMacTunnel(QString proxy, MacTunnelOptions options)
{
    if (proxy.isEmpty()) {
        co_await tun_->stop();
        co_return;
    }
    // A named value: g++ 12 frees a braced temporary handed to a coroutine twice.
    TunRunner::StartOptions start { .bypassRuleSets = options.bypassRuleSets,
        .ipv6Enabled = options.ipv6Enabled,
        .sudoPassword = options.sudoPassword,
        .vlessUrl = options.vlessUrl,
        .socksPort = socksPort_ };
    co_await tun_->start(std::move(start));
}

QCoro::Task<> DesktopTunnel::patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled)
{
    co_await tun_->patchTunJson(std::move(vlessUrl), std::move(bypassRuleSets), ipv6Enabled, socksPort_);
}

} // namespace corvane
