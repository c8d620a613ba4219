/*
 * Runs sing-box as the TUN stage of a connection, directly or through sudo, and takes it down
 * again. start() prepares tun.json, launches the process, waits until its loopback listener
 * answers and the system route leads into a utun interface, and then overrides the DNS if it was
 * given a password. stop() undoes this in reverse order. What is running is written to the session
 * record as soon as it is known, so that a later start can clean up after a crash. The record is
 * cleared once the process is found gone.
 */
#include "engine/tunrunner.h"

#include "base/async.h"
#include "base/errorinfo.h"
#include "engine/commandrunner.h"
#include "engine/desktoptunnelexception.h"
#include "engine/loopbackports.h"
#include "engine/macosdnsoverride.h"
#include "engine/runtimedirs.h"
#include "engine/sessionrecord.h"
#include "engine/signalwait.h"
#include "engine/tunconfig.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>

#include <stdexcept>

// Awaited results are always taken into a local before they are tested: g++ 12 miscompiles a
// co_await inside an if condition when the awaited task really suspends.

namespace corvane {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The deadline in waitUntilReady() is looked at once per round, so the wait can overrun it by one
// attempt, a route query and this pause.
constexpr auto tunAttemptTimeout = 400ms;
constexpr auto tunAttemptPause = 300ms;

QString errorText(std::exception_ptr error)
{
    return ErrorInfo::fromException(error).text;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Lists the tags by file name: "geoip-ru.srs" loses its last 4 characters and becomes "geoip-ru".
// TunConfig builds the path back as "./srss/geoip-ru.srs". A missing directory gives an empty set.
QSet<QString> bundledRuleSets(const QString &assetDir)
{
    QSet<QString> tags;
    const QStringList files
        = QDir(assetDir + QStringLiteral("/srss")).entryList({ QStringLiteral("*.srs") }, QDir::Files);
    for (const QString &file : files)
        tags.insert(file.chopped(4));
    return tags;
}


} // namespace

// `log` is copied into log_ and then moved into core_. Members are initialised in the order the
// class declares them, so log_ has to be declared before core_. `record` is not owned: it must not
// be null and must outlive this object. `saveRecord` is called without a test, so it must hold a
// function.
TunRunner::TunRunner(
    QObject *owner, LogCallback log, Limits limits, SessionRecord *record, std::function<void()> saveRecord)
    : log_(log)
    , limits_(limits)
    , record_(record)
    , saveRecord_(std::move(saveRecord))
    , core_(owner, lc::engineSingBox, std::move(log), QStringLiteral("sing-box"))
{ }

void TunRunner::log(const LogArea &area, const QString &message) const
{
    if (log_)
        log_(area, message);
}

QCoro::Task<> TunRunner::start(StartOptions options)
{
    startInterrupted_ = false;
    // patchTunJson() writes this same port into tun.json. A file used as it stands may have
    // another, which is then read from it, with the limit's port as the fallback.
    listenerPort_ = limits_.listenerPort;
    if (options.vlessUrl)
        co_await patchTunJson(*options.vlessUrl, options.bypassRuleSets, options.ipv6Enabled, options.socksPort);
    else
        listenerPort_ = listenerPortOfTunJson().value_or(limits_.listenerPort);
    // Whatever answers on the listener before we start cannot tell us that our sing-box is up.
    if (!core_.isRunning() && !LoopbackPorts::canListen(static_cast<quint16>(listenerPort_)))
        throw DesktopTunnelException(DesktopTunnelFailure::tunListenerBusy,
            QStringLiteral("127.0.0.1:%1 is held by another program").arg(listenerPort_));
    co_await runSingBox(options.sudoPassword);
    // runSingBox() returns without an error when it finds no resources or gets no process. Those
    // cases surface here, because waitUntilReady() gives false without a running process.
    const bool ready = co_await waitUntilReady();
    if (!ready) {
        co_await stopSingBox(options.sudoPassword);
        throw std::runtime_error("sing-box TUN did not come up");
    }
    co_await noteSingBoxIdentity();
    if (options.sudoPassword) {
        sudoPassword_ = options.sudoPassword;
        // Saved before the override begins, so a crash halfway through still leaves a record that
        // the DNS needs restoring.
        record_->dnsOverridden = true;
        saveRecord_();
        co_await MacosDnsOverride::apply(log_, *options.sudoPassword, limits_.commandLimit);
    }
}

QCoro::Task<> TunRunner::stop()
{
    // The password is kept only after a start that reached the DNS step, so it also tells whether
    // there is an override to undo.
    if (sudoPassword_) {
        co_await MacosDnsOverride::restore(log_, *sudoPassword_, limits_.commandLimit);
        // The backup file decides whether the restore is complete. While it exists the flag stays
        // set, and a later run still knows about the override.
        if (!QFile::exists(MacosDnsOverride::backupFile())) {
            record_->dnsOverridden = false;
            saveRecord_();
        }
    }
    co_await stopSingBox(sudoPassword_);
    sudoPassword_.reset();
}

QCoro::Task<> TunRunner::runSingBox(std::optional<QString> password)
{
    if (core_.isRunning())
        co_return;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    if (!resources)
        co_return;
    const QString configPath = requireWritableDir() + QStringLiteral("/tun.json");
    const QString executable = *resources + QStringLiteral("/sing-box");
    QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), configPath };
    QString program = executable;
    // The command becomes `sudo -S <sing-box> run -c <tun.json>`, where -S makes sudo read the
    // password from standard input. The two prepends run in reverse, so -S ends up in front of the
    // executable. The working directory below matters too: the rule-set paths in tun.json are
    // relative to the asset directory.
    if (password) {
        arguments.prepend(executable);
        arguments.prepend(QStringLiteral("-S"));
        program = QStringLiteral("sudo");
    }
    // A named value: g++ 12 frees a braced temporary handed to a coroutine twice.
    CoreChild::Launch launch { .program = program,
        .arguments = arguments,
        .workingDirectory = assetDirOf(*resources),
        .environment = CommandRunner::environmentWith(
            QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true")),
        .closedInput = !password.has_value() };
    co_await core_.start(std::move(launch));
    QProcess *process = core_.process();
    if (!process)
        co_return;
    // Noted at once: should we die from here on, the next start knows what to stop.
    if (const std::optional<ProcessIdentity> identity = core_.identity()) {
        // With a password the direct child is sudo, not sing-box. The identity of sing-box itself
        // follows later, from noteSingBoxIdentity().
        if (password)
            record_->sudo = identity;
        else
            record_->singBox = identity;
        saveRecord_();
    }
    if (password) {
        // The password goes to sudo's standard input and nowhere else.
        process->write(CommandRunner::passwordLine(*password));
        // Qt closes the channel after the pending data is written. sudo then sees the end of input
        // after one line, so it cannot sit waiting for a second try if the password is refused.
        process->closeWriteChannel();
    }
}

QCoro::Task<> TunRunner::noteSingBoxIdentity()
{
    // Without sudo the record already holds sing-box itself and there is nothing to add. Finding
    // no child is no error either: the record then has sudo alone, and stopSingBox() looks for the
    // child again.
    if (!core_.isRunning() || !record_->sudo)
        co_return;
    const QList<qint64> children = ProcessTable::childrenOf(core_.process()->processId());
    if (children.isEmpty())
        co_return;
    // sudo's child shows sudo's own command line until it has become sing-box.
    std::optional<ProcessIdentity> singBox = co_await ProcessTable::identifyOnceRunning(
        children.first(), QStringLiteral("sing-box"), std::chrono::milliseconds(1000));
    if (!singBox)
        co_return;
    record_->singBox = std::move(singBox);
    saveRecord_();
}

QCoro::Task<bool> TunRunner::waitUntilReady()
{
    const Deadline deadline(limits_.readyDeadline);
    // A QPointer turns null when the process object is deleted during one of the awaits below.
    // Comparing it with core_.process() also notices that the process was released or replaced.
    QPointer<QProcess> ours = core_.process();
    for (;;) {
        // Only our own sing-box counts: once it has exited, nothing else that answers does.
        if (deadline.passed() || startInterrupted_ || !ours || core_.process() != ours
            || ours->state() != QProcess::Running)
            co_return false;
        const bool listening
            = co_await LoopbackPorts::answers(static_cast<quint16>(listenerPort_), tunAttemptTimeout);
        // An open listener shows that sing-box runs, not that traffic reaches it. The route to an
        // outside address must also name a utun interface. A route query that fails or times out
        // just leads to another round.
        if (listening) {
            const QStringList arguments { QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("1.1.1.1") };
            const CommandResult route = co_await CommandRunner::run(
                QStringLiteral("route"), arguments, std::nullopt, true, limits_.commandLimit);
            if (route.started && !route.finished)
                log(lc::engineTun,
                    QStringLiteral("route -n get 1.1.1.1 timed out after %1 ms").arg(limits_.commandLimit.count()));
            // The process is tested again because it may have exited while the route command was
            // awaited.
            if (route.started && route.output.contains("utun") && ours && ours->state() == QProcess::Running)
                co_return true;
        }
        co_await delay(tunAttemptPause);
    }
}

QCoro::Task<> TunRunner::stopSingBox(std::optional<QString> password)
{
    // From here on core_ no longer holds the process, and this coroutine works on its own guarded
    // pointer.
    QPointer<QProcess> process = core_.release();
    // Without a process of ours there may still be a sing-box that outlived its sudo wrapper.
    if (!process && !record_->sudo && !record_->singBox)
        co_return;
    // The child has to be found while sudo is still alive. Once sudo has exited, its child can no
    // longer be found through sudo's process id.
    std::optional<ProcessIdentity> singBox = record_->singBox;
    if (!singBox && record_->sudo && process) {
        const QList<qint64> children = ProcessTable::childrenOf(process->processId());
        if (!children.isEmpty())
            singBox = ProcessTable::identify(children.first());
    }

    // Stays true when there is no process of ours to wait for, so that a sing-box known from the
    // record alone is still waited for below.
    bool ended = true;
    if (process && process->state() != QProcess::NotRunning) {
        // The termination signal only: sudo passes it on to sing-box. A kill would end sudo
        // alone and leave the root sing-box running.
        process->terminate();
        ended = co_await CommandRunner::waitForExit(process, limits_.stopWait);
    }
    // The exit of sudo does not prove that sing-box has ended, so its own identity is checked as
    // well. If sudo exits but sing-box stays, limits_.stopWait can be spent four times: on the
    // exit, on this check, on the forced kill and on the check after it.
    if (ended && singBox)
        ended = co_await ProcessTable::waitUntilGone(*singBox, limits_.stopWait);

    if (!ended) {
        if (!record_->sudo) {
            // Our own child without sudo: ours to kill.
            if (process)
                process->kill();
        } else if (singBox && password && !password->isEmpty()) {
            // sing-box runs as root here, so a signal from this process would be refused and the
            // kill has to go through sudo. It is aimed at sing-box, not at its wrapper.
            const QStringList arguments { QStringLiteral("-S"), QStringLiteral("kill"), QStringLiteral("-KILL"),
                QString::number(singBox->pid) };
            const CommandResult forced = co_await CommandRunner::run(
                QStringLiteral("sudo"), arguments, CommandRunner::passwordLine(*password), false, limits_.stopWait);
            if (!forced.started)
                log(lc::engineVpn, QStringLiteral("forced stop of sing-box failed: ") + forced.error);
            else if (!forced.finished)
                log(lc::engineVpn,
                    QStringLiteral("forced stop of sing-box timed out after %1 ms").arg(limits_.stopWait.count()));
            ended = co_await ProcessTable::waitUntilGone(*singBox, limits_.stopWait);
        }
    }
    // The final look at the process covers one that ended after the last wait ran out. If it still
    // runs, the record is kept, as it is what the next start finds it by.
    if (ended || !singBox || !ProcessTable::stillRuns(*singBox)) {
        record_->sudo.reset();
        record_->singBox.reset();
        saveRecord_();
    } else {
        log(lc::engineVpn,
            QStringLiteral("sing-box (pid %1) did not stop; the next start tries again").arg(singBox->pid));
    }
}

std::optional<int> TunRunner::listenerPortOfTunJson() const
{
    // The file is used as it stands: its listener is where sing-box shows that it runs.
    try {
        QFile tunFile(requireWritableDir() + QStringLiteral("/tun.json"));
        // The size is tested before readAll(), so a file above 4 MiB (4194304 bytes) is never
        // loaded into memory. Like a missing or malformed file, it gives no port, and start()
        // falls back to its limit.
        if (!tunFile.open(QIODevice::ReadOnly) || tunFile.size() > TunConfig::maxFileSize)
            return std::nullopt;
        return TunConfig::listenerPortOf(json::parse(tunFile.readAll().toStdString()));
    } catch (const std::exception &) {
        return std::nullopt; // sing-box will say what is wrong with it
    }
}

// Sends the termination signal and returns without waiting. The session record is left untouched
// and the DNS is not restored, so the next start still has what it needs to finish the clean-up.
void TunRunner::abandon()
{
    if (QProcess *process = core_.release(); process && process->state() != QProcess::NotRunning)
        process->terminate();
}

// Failures in here are logged and not raised, so start() goes on with whatever tun.json is on
// disk. The parameters are taken by value because a coroutine can outlive the caller's arguments.
QCoro::Task<> TunRunner::patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled, int socksPort)
{
    std::exception_ptr failure;
    try {
        const std::optional<QString> resources = co_await bundledResourcesDir();
        if (!resources)
            co_return;
        const QString assetDir = assetDirOf(*resources);
        const QString writableDir = requireWritableDir();
        const QString templatePath = assetDir + QStringLiteral("/tun.template.json");
        const QString tunPath = writableDir + QStringLiteral("/tun.json");

        if (QFile::exists(templatePath)) {
            QFile templateFile(templatePath);
            if (!templateFile.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read tun.template.json: " + templateFile.errorString().toStdString());
            // Each connect begins from a fresh copy of the template. TunConfig inserts new rules
            // without looking for earlier ones, so patching the previous result would pile up the
            // bypass rules of old servers.
            writePrivateFile(tunPath, templateFile.readAll());
        } else {
            log(lc::engineTun,
                QStringLiteral("tun.template.json missing — patching tun.json in place; idempotency is not "
                               "guaranteed across reconnects"));
        }
        if (!QFile::exists(tunPath)) {
            log(lc::engineTun, QStringLiteral("tun.json not found"));
            co_return;
        }
        QFile tunFile(tunPath);
        if (!tunFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read tun.json: " + tunFile.errorString().toStdString());
        json config = json::parse(tunFile.readAll().toStdString());
        tunFile.close();

        const TunConfig::Endpoints endpoints { .bypassRuleSets = bypassRuleSets,
            .bundledRuleSets = bundledRuleSets(assetDir),
            .ipv6Enabled = ipv6Enabled,
            .socksPort = socksPort,
            .cachePath = writableDir + QStringLiteral("/cache.db"),
            .listenerPort = limits_.listenerPort };
        for (const QString &note : TunConfig::applyEndpoints(config, endpoints))
            log(lc::engineTun, note);

        const TunConfig::ServerHost server = TunConfig::serverHostOf(vlessUrl);
        for (const QString &note : server.notes)
            log(lc::engineTun, note);
        // The lookup happens before this start launches sing-box, since the addresses have to be
        // in the configuration it reads. A literal address goes in directly.
        if (server.host) {
            QStringList addresses;
            if (server.isAddress)
                addresses << *server.host;
            else
                addresses = co_await lookUpForBypass(*server.host);
            for (const QString &note : TunConfig::applyServerBypass(config, *server.host, !server.isAddress, addresses))
                log(lc::engineTun, note);
        }
        // Written once, after all the steps have succeeded. If one of them raises, the file keeps
        // its unpatched content and never holds half of the changes.
        writePrivateFile(tunPath, QByteArray::fromStdString(config.dump(2)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(lc::engineTun, QStringLiteral("Error updating tun.json: ") + errorText(failure));
}

QCoro::Task<QStringList> TunRunner::lookUpForBypass(QString host) const
{
    QHostInfo result;
    SignalWait wait;
    // The callback writes to locals of this coroutine by reference. `wait` is also its context
    // object, so Qt drops the callback once `wait` is destroyed. `result` is declared first and
    // therefore outlives it.
    const int lookupId = QHostInfo::lookupHost(host, &wait, [&result, &wait](const QHostInfo &info) {
        result = info;
        wait.fire();
    });
    const QString failedPrefix = QStringLiteral("lookup of ") + quoted(host) + QStringLiteral(" for bypass failed: ");
    const bool answered = co_await wait.wait(limits_.hostLookupLimit);
    if (!answered) {
        // Cancels the lookup that is still pending before the locals it reports to go away. The
        // empty list makes applyServerBypass() add no route rule and return a warning instead.
        QHostInfo::abortHostLookup(lookupId);
        log(lc::engineTun, failedPrefix + QStringLiteral("timed out after %1 ms").arg(limits_.hostLookupLimit.count()));
        co_return QStringList {};
    }
    if (result.error() != QHostInfo::NoError || result.addresses().isEmpty()) {
        log(lc::engineTun,
            failedPrefix
                + (result.error() != QHostInfo::NoError ? result.errorString() : QStringLiteral("no addresses")));
        co_return QStringList {};
    }
    // IPv4 and IPv6 results are both kept, whatever the connection's IPv6 setting.
    // applyServerBypass() tells them apart by the colon in the text.
    QStringList addresses;
    for (const QHostAddress &address : result.addresses())
        addresses << address.toString();
    log(lc::engineTun,
        QStringLiteral("resolved ") + quoted(host) + QStringLiteral(" -> [") + addresses.join(QStringLiteral(", "))
            + QStringLiteral("] for bypass"));
    co_return addresses;
}

} // namespace corvane
