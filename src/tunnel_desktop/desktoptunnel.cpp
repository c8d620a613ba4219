/*
 * Puts the machine's traffic through a local Xray core. connect() starts the core on a loopback
 * SOCKS port, waits until it answers, patches sing-box's tun.json when a share link was given, and
 * starts sing-box, whose TUN feeds the core; disconnect() takes this down in reverse order. The
 * child processes belong to owner_, and the finished handlers of the two long-running ones clear
 * xrayProcess_ and singBoxProcess_, which the wait loops read to notice an early exit. Latency
 * probes run apart from the tunnel: each starts its own core, times one HTTP request through it
 * and ends it.
 */
#include "tunnel_desktop/desktoptunnel.h"

#include "base/async.h"
#include "base/errorinfo.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "tunnel_desktop/commandrunner.h"
#include "tunnel_desktop/loopbackports.h"
#include "tunnel_desktop/macosdnsoverride.h"
#include "tunnel_desktop/outputlines.h"
#include "tunnel_desktop/runtimedirs.h"
#include "tunnel_desktop/signalwait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

// Awaited results are always taken into a local before they are tested: g++ 12 miscompiles a
// co_await inside an if condition when the awaited task really suspends (the frame of the
// awaiting coroutine is corrupted).

namespace corvane {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto socksAttemptTimeout = 400ms;
constexpr auto socksAttemptPause = 250ms;
constexpr auto tunAttemptTimeout = 400ms;
constexpr auto tunAttemptPause = 300ms;
constexpr auto probeAttemptTimeout = 300ms;
constexpr auto probeAttemptPause = 100ms;
// probeLink() keeps the first lines a core prints, up to this many, and drops the rest.
constexpr int probeOutputLines = 20;
// applyIpv6Policy() finds this entry by comparing the whole string, so a template that already
// lists the address must spell it exactly like this, prefix length included.
const char *const ipv6TunAddress = "fdfe:dcba:9876::1/126";

QString errorText(std::exception_ptr error)
{
    return ErrorInfo::fromException(error).text;
}

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Starts from an explicit array so that an empty list becomes [] and not null.
json toJsonList(const QStringList &items)
{
    json list = json::array();
    for (const QString &item : items)
        list.push_back(item.toStdString());
    return list;
}

// A member the patch needs to be an object: null when absent, an error when of another kind.
json *objectMember(json &parent, const char *key)
{
    if (!parent.is_object())
        return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    // The pointer leads into `parent`. ordered_json keeps an object's members in a vector, so
    // adding or erasing a key of `parent` can leave it dangling; changing the contents of the
    // member itself does not.
    return &*it;
}

// The same for a list.
json *listMember(json &parent, const char *key)
{
    if (!parent.is_object())
        return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not a list");
    return &*it;
}

bool hasText(const json &object, const char *key, const char *value)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get<std::string>() == value;
}

// Walks the whole tree and matches by value, not by key: an integer equal to one of the two
// preferred ports is replaced wherever it stands, while a port written as a string stays. Each
// number is read once and replaced at most once, so a new SOCKS port that happens to equal the
// preferred API port is not rewritten a second time.
void rewriteIntegers(json &value, int apiPort, int socksPort)
{
    if (value.is_object() || value.is_array()) {
        for (auto &child : value)
            rewriteIntegers(child, apiPort, socksPort);
        return;
    }
    if (!value.is_number_integer())
        return;
    const auto number = value.get<std::int64_t>();
    if (number == DesktopTunnel::preferredSocksPort)
        value = socksPort;
    else if (number == DesktopTunnel::preferredApiPort)
        value = apiPort;
}

// setProcessEnvironment() replaces the child's whole environment, so the new variable is added to
// a copy of ours; otherwise the child would lose PATH, HOME and the rest.
QProcessEnvironment environmentWith(const QString &name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    return environment;
}

// sudo -S reads the password from standard input up to a newline, so the line end is part of what
// must be sent.
QByteArray passwordLine(const QString &password)
{
    return password.toUtf8() + '\n';
}

// QSaveFile writes to a temporary file and renames it on commit(), so a child never reads a
// half-written configuration and a failure leaves the old file in place. The result of write()
// needs no test of its own: a failed write makes commit() fail.
void writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    file.write(content);
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace

// Either callback may be empty; log() and report() check before calling. owner_ is the parent of
// the child processes and the context of the long-running ones' finished handlers, so deleting it
// ends both.
DesktopTunnel::DesktopTunnel(LogCallback onLog, StatusCallback onStatus, DesktopTunnelLimits limits)
    : onLog_(std::move(onLog))
    , onStatus_(std::move(onStatus))
    , limits_(limits)
    , owner_(std::make_unique<QObject>())
{ }

DesktopTunnel::~DesktopTunnel()
{
    // Nothing of ours may run once we are gone: cut the notifications, then end the children.
    const auto processes = owner_->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    // The handlers capture `this`, so they are cut before the kill, which would otherwise make
    // finished() run them. That also cuts their deleteLater(), leaving the objects to
    // owner_.reset(). The wait is at most one second per process.
    for (QProcess *process : processes) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
    owner_.reset();
}

void DesktopTunnel::log(const QString &line) const
{
    if (onLog_)
        onLog_(line);
}

// Only `connected` is passed on as connected; any other state is reported as disconnected.
void DesktopTunnel::report(DesktopConnectionState state) const
{
    if (!onStatus_)
        return;
    onStatus_(state == DesktopConnectionState::connected ? DesktopTunnelStatus::connected()
                                                         : DesktopTunnelStatus::disconnected());
}

// ---- connection ---------------------------------------------------------------------------

QCoro::Task<> DesktopTunnel::connect(DesktopConnectOptions options)
{
    // socksPort_ has to be settled first: rewritePorts() puts it into the core's configuration,
    // waitForXraySocks() polls it and patchTunJson() points sing-box at it.
    socksPort_ = pickFreePort(preferredSocksPort);
    const int apiPort = pickFreePort(preferredApiPort);
    const QString config = rewritePorts(options.config, apiPort, socksPort_);
    co_await runXRay(config);

    const bool socksReady = co_await waitForXraySocks();
    if (!socksReady) {
        report(DesktopConnectionState::disconnected);
        stopXRay();
        throw DesktopTunnelException(
            DesktopTunnelFailure::xrayNotReady, QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(socksPort_));
    }

    // runMacTunnel() looks only at whether this text is empty: a non-empty one means start, an
    // empty one means tear down. The port itself reaches sing-box through socksPort_.
    const QString proxy = QStringLiteral("socks://127.0.0.1:%1").arg(socksPort_);
    const MacTunnelOptions tunnelOptions { .bypassRuleSets = options.bypassRuleSets,
        .ipv6Enabled = options.ipv6Enabled,
        .sudoPassword = options.sudoPassword,
        .vlessUrl = options.vlessUrl };
    // C++ does not allow co_await inside a catch handler, and the teardown has to be awaited. The
    // exception is therefore stored and dealt with after the handler.
    std::exception_ptr failure;
    try {
        co_await runMacTunnel(proxy, tunnelOptions);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        report(DesktopConnectionState::disconnected);
        // A failure of the teardown is only logged, so the caller gets the error that made the
        // start fail and not one that followed from it.
        std::exception_ptr teardownFailure;
        try {
            co_await runMacTunnel(QString());
        } catch (...) {
            teardownFailure = std::current_exception();
        }
        if (teardownFailure)
            log(QStringLiteral("[VPN] tunnel teardown after failed start: ") + errorText(teardownFailure));
        stopXRay();
        std::rethrow_exception(failure);
    }
    report(DesktopConnectionState::connected);
}

// The tunnel goes before the core: sing-box forwards to the core's SOCKS port, so stopping the
// core first would leave captured traffic with nowhere to go.
QCoro::Task<> DesktopTunnel::disconnect()
{
    report(DesktopConnectionState::disconnected);
    co_await runMacTunnel(QString());
    stopXRay();
}

int DesktopTunnel::pickFreePort(int preferred) const
{
    if (LoopbackPorts::canListen(static_cast<quint16>(preferred)))
        return preferred;
    // 0 stands for "none found". Any other port is as good as the preferred one, because
    // rewritePorts() and patchTunJson() carry the choice into both configurations.
    const quint16 chosen = LoopbackPorts::systemChosenPort();
    if (chosen == 0)
        throw std::runtime_error("no free local port on 127.0.0.1");
    log(QStringLiteral("[VPN] port %1 is busy, using %2 instead").arg(preferred).arg(chosen));
    return chosen;
}

QString DesktopTunnel::rewritePorts(const QString &config, int apiPort, int socksPort)
{
    // With both preferred ports free, the text goes through untouched, without being parsed and
    // written anew.
    if (socksPort == preferredSocksPort && apiPort == preferredApiPort)
        return config;
    try {
        json data = json::parse(config.toStdString());
        rewriteIntegers(data, apiPort, socksPort);
        return QString::fromStdString(data.dump());
    } catch (const std::exception &) {
        // Text that is not valid JSON is handed on as it came, which leaves it to the core to
        // refuse it; connect() then sees that the SOCKS port never answers.
        return config;
    }
}

QCoro::Task<> DesktopTunnel::runXRay(QString config)
{
    if (xrayProcess_)
        co_return;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    // Not an error at this point: xrayProcess_ stays null, so waitForXraySocks() returns false at
    // once and connect() throws xrayNotReady.
    if (!resources)
        co_return;
    const QString assetDir = assetDirOf(*resources);
    const QString configPath = macosWritableDir() + QStringLiteral("/config.json");
    writeFile(configPath, config.toUtf8());

    auto *process = new QProcess(owner_.get());
    process->setWorkingDirectory(assetDir);
    process->setProcessEnvironment(environmentWith(QStringLiteral("XRAY_LOCATION_ASSET"), assetDir));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    OutputLines::forward(
        process, QProcess::StandardError, [this](const QString &line) { log(QStringLiteral("[xray] ") + line); });
    // Runs for a requested stop as well as for a crash. The object is released with deleteLater()
    // because this code runs inside the process's own signal, where a plain delete would destroy
    // the sender.
    QObject::connect(process, &QProcess::finished, owner_.get(), [this, process] {
        // A core that was stopped and replaced must not clear its successor.
        if (xrayProcess_ == process)
            xrayProcess_ = nullptr;
        const int code = CommandRunner::exitCodeOf(*process);
        if (code != 0)
            log(QStringLiteral("[xray] exited with code %1").arg(code));
        process->deleteLater();
    });
    // Kept before it runs, so that an exit noticed at any moment finds the handle to clear.
    xrayProcess_ = process;
    const QString executable = *resources + QStringLiteral("/xray");
    const QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), configPath };
    const bool started = co_await CommandRunner::start(process, executable, arguments);
    if (!started) {
        // QProcess emits no finished() when a program fails to start, so the handler above will
        // not clean up. The reason is copied first because it is read from the object deleted just
        // below.
        const QString reason = process->errorString();
        if (xrayProcess_ == process)
            xrayProcess_ = nullptr;
        delete process;
        throw std::runtime_error("xray could not be started: " + reason.toStdString());
    }
}

// Polls until the port accepts a connection. It gives up at the deadline, or earlier once the
// finished handler has cleared xrayProcess_, so a core that dies over a bad configuration does not
// cost the full wait. One round takes up to 400 ms for the attempt and 250 ms for the pause.
QCoro::Task<bool> DesktopTunnel::waitForXraySocks()
{
    const Deadline deadline(limits_.xraySocksDeadline);
    for (;;) {
        if (deadline.passed() || !xrayProcess_)
            co_return false;
        const bool answered = co_await LoopbackPorts::answers(static_cast<quint16>(socksPort_), socksAttemptTimeout);
        if (answered)
            co_return true;
        co_await delay(socksAttemptPause);
    }
}

void DesktopTunnel::stopXRay()
{
    if (!xrayProcess_)
        return;
    // terminate() only asks and returns at once. The handle is dropped right away so that a new
    // core can be started meanwhile; the finished handler still deletes the old object when it
    // ends, and its comparison leaves the new handle alone.
    xrayProcess_->terminate();
    xrayProcess_ = nullptr;
}

// ---- TUN stage ----------------------------------------------------------------------------

QCoro::Task<> DesktopTunnel::runMacTunnel(QString proxy, MacTunnelOptions options)
{
    // Teardown. A stored password means the DNS override was at least begun, so DNS is restored
    // first. Both steps need the password, which is why it is forgotten last.
    if (proxy.isEmpty()) {
        if (sudoPassword_)
            co_await MacosDnsOverride::restore(onLog_, *sudoPassword_);
        co_await stopSingBox(sudoPassword_);
        sudoPassword_.reset();
        co_return;
    }

    // Has to finish before sing-box starts, since sing-box reads tun.json at launch. The lookup of
    // the server's name inside it also runs before this call brings up the TUN and overrides DNS.
    // Without a share link, the tun.json already in the folder is used as it is.
    if (options.vlessUrl)
        co_await patchTunJson(*options.vlessUrl, options.bypassRuleSets, options.ipv6Enabled);
    co_await runSingBox(options.sudoPassword);
    const bool tunReady = co_await waitForMacTunReady();
    if (!tunReady) {
        // sudoPassword_ is not set yet at this point, so the password has to come from the
        // options; the later teardown by connect() could not supply it.
        co_await stopSingBox(options.sudoPassword);
        throw std::runtime_error("sing-box TUN did not come up");
    }
    if (options.sudoPassword) {
        // Stored before the override is applied: if apply() throws half-way, the teardown in
        // connect() finds the password and restores DNS.
        sudoPassword_ = options.sudoPassword;
        co_await MacosDnsOverride::apply(onLog_, *options.sudoPassword);
    }
}

QCoro::Task<> DesktopTunnel::runSingBox(std::optional<QString> password)
{
    if (singBoxProcess_)
        co_return;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    // Silent here as in runXRay(): singBoxProcess_ stays null, waitForMacTunReady() gives up on
    // its first check and runMacTunnel() throws.
    if (!resources)
        co_return;
    const QString assetDir = assetDirOf(*resources);
    const QString configPath = macosWritableDir() + QStringLiteral("/tun.json");
    const QString executable = *resources + QStringLiteral("/sing-box");

    auto *process = new QProcess(owner_.get());
    // applyRuleSetBypass() writes rule-set paths such as "./srss/<tag>.srs", which are relative to
    // this folder.
    process->setWorkingDirectory(assetDir);
    process->setProcessEnvironment(
        environmentWith(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true")));
    process->setStandardOutputFile(QProcess::nullDevice());
    // With a password, standard input stays a pipe, because sudo reads the password from it once
    // the process is running.
    if (!password)
        process->setStandardInputFile(QProcess::nullDevice());
    OutputLines::forward(
        process, QProcess::StandardError, [this](const QString &line) { log(QStringLiteral("[sing-box] ") + line); });
    QObject::connect(process, &QProcess::finished, owner_.get(), [this, process] {
        if (singBoxProcess_ == process)
            singBoxProcess_ = nullptr;
        const int code = CommandRunner::exitCodeOf(*process);
        if (code != 0)
            log(QStringLiteral("[sing-box] exited with code %1").arg(code));
        process->deleteLater();
    });

    singBoxProcess_ = process;
    // stopSingBox() builds its pkill pattern from this path after the process handle is already
    // gone.
    singBoxExecutable_ = executable;
    QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), configPath };
    QString program = executable;
    if (password) {
        // Prepended back to front: "run -c tun.json" becomes "<sing-box> run -c tun.json" and then
        // "-S <sing-box> run -c tun.json", which is what sudo gets.
        arguments.prepend(executable);
        arguments.prepend(QStringLiteral("-S"));
        program = QStringLiteral("sudo");
    }
    const bool started = co_await CommandRunner::start(process, program, arguments);
    if (!started) {
        const QString reason = process->errorString();
        if (singBoxProcess_ == process)
            singBoxProcess_ = nullptr;
        delete process;
        throw std::runtime_error("sing-box could not be started: " + reason.toStdString());
    }
    if (password) {
        // The password goes to sudo's standard input and nowhere else.
        process->write(passwordLine(*password));
        process->closeWriteChannel();
    }
}

// Two signs are needed. The listener shows that sing-box is up, but its routes may come later, so
// the routing table is asked as well which interface a public address would use. On macOS TUN
// interfaces are called utun0, utun1 and so on. As in waitForXraySocks(), a cleared process handle
// ends the wait early.
QCoro::Task<bool> DesktopTunnel::waitForMacTunReady()
{
    const Deadline deadline(limits_.tunReadyDeadline);
    for (;;) {
        if (deadline.passed() || !singBoxProcess_)
            co_return false;
        const bool listening = co_await LoopbackPorts::answers(tunListenerPort, tunAttemptTimeout);
        if (listening) {
            const QStringList arguments { QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("1.1.1.1") };
            const CommandResult route = co_await CommandRunner::run(QStringLiteral("route"), arguments);
            if (route.started && route.output.contains("utun"))
                co_return true;
        }
        co_await delay(tunAttemptPause);
    }
}

QCoro::Task<> DesktopTunnel::stopSingBox(std::optional<QString> password)
{
    if (!singBoxProcess_)
        co_return;
    // With a password this process is sudo, not sing-box itself. The handle is dropped at once and
    // the finished handler deletes the object later.
    singBoxProcess_->terminate();
    singBoxProcess_ = nullptr;
    // Started without sudo, sing-box runs with our own rights, and the SIGTERM above is all it
    // gets.
    if (!password || password->isEmpty())
        co_return;
    // Root may be needed to end a root process. The pattern names our own executable only,
    // so no other program's process (the user's own sing-box included) is touched.
    const QString pattern = QLatin1Char('^') + escapeRegex(singBoxExecutable_) + QStringLiteral(" run -c ");
    const QStringList arguments { QStringLiteral("-S"), QStringLiteral("pkill"), QStringLiteral("-KILL"),
        QStringLiteral("-f"), pattern };
    const CommandResult forced = co_await CommandRunner::run(
        QStringLiteral("sudo"), arguments, passwordLine(*password), false, limits_.forcedStopLimit);
    // The exit code is not looked at, because pkill also returns non-zero when nothing matched,
    // that is, when sing-box had already ended.
    if (!forced.started)
        log(QStringLiteral("[VPN] pkill sing-box failed: ") + forced.error);
    else if (!forced.finished)
        log(QStringLiteral("[VPN] pkill sing-box timed out"));
}

// ---- TUN configuration --------------------------------------------------------------------

QCoro::Task<> DesktopTunnel::patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled)
{
    // Nothing thrown in here reaches the caller: it is logged at the end and runMacTunnel() goes
    // on to start sing-box with whatever tun.json holds by then. If a patch step throws, that is
    // the plain copy of the template, because the patched text is written only at the end.
    std::exception_ptr failure;
    try {
        const std::optional<QString> resources = co_await bundledResourcesDir();
        if (!resources)
            co_return;
        const QString assetDir = assetDirOf(*resources);
        const QString writableDir = macosWritableDir();
        const QString templatePath = assetDir + QStringLiteral("/tun.template.json");
        const QString tunPath = writableDir + QStringLiteral("/tun.json");

        // Each connect starts from a fresh copy of the template. The steps below insert rules
        // without looking for earlier ones, so patching the previous result would add them again
        // every time.
        if (QFile::exists(templatePath)) {
            QFile templateFile(templatePath);
            if (!templateFile.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read tun.template.json: " + templateFile.errorString().toStdString());
            writeFile(tunPath, templateFile.readAll());
        } else {
            log(QStringLiteral("[TUN] tun.template.json missing — patching tun.json in place; idempotency is not "
                               "guaranteed across reconnects"));
        }
        if (!QFile::exists(tunPath)) {
            log(QStringLiteral("[TUN] tun.json not found"));
            co_return;
        }
        QFile tunFile(tunPath);
        if (!tunFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read tun.json: " + tunFile.errorString().toStdString());
        json config = json::parse(tunFile.readAll().toStdString());
        tunFile.close();
        if (!config.is_object())
            throw std::runtime_error("tun.json is not a JSON object");

        // Runs before the server's own rule is inserted at the very front further down, so that
        // rule ends up ahead of the ones added here.
        applyRuleSetBypass(config, bypassRuleSets, assetDir, onLog_);
        applyIpv6Policy(config, ipv6Enabled);

        auto experimental = config.find("experimental");
        if (experimental != config.end() && experimental->is_object()) {
            auto cacheFile = experimental->find("cache_file");
            // sing-box runs with the bundled assets folder as its working directory; an absolute
            // path keeps its cache in the writable folder instead.
            if (cacheFile != experimental->end() && cacheFile->is_object())
                (*cacheFile)["path"] = (writableDir + QStringLiteral("/cache.db")).toStdString();
        }
        // Joins the two stages: the outbound tagged "proxy" must lead to the port the core really
        // listens on, which differs from the preferred one when that was busy.
        if (json *outbounds = listMember(config, "outbounds")) {
            for (json &outbound : *outbounds) {
                if (hasText(outbound, "tag", "proxy"))
                    outbound["server_port"] = socksPort_;
            }
        }

        std::optional<QString> host;
        try {
            const std::string parsed = links::ShareLink::parse(vlessUrl.toStdString())->serverHost();
            if (!parsed.empty())
                host = QString::fromStdString(parsed);
        } catch (const std::exception &error) {
            log(QStringLiteral("[TUN] Failed to parse share link for bypass: ") + QString::fromUtf8(error.what()));
        }
        // The bypass is skipped, but the rule-set, IPv6 and port changes made so far are still
        // written.
        if (!host) {
            log(QStringLiteral("[TUN] WARNING: share link has no host; server-IP bypass NOT added"));
            writeFile(tunPath, QByteArray::fromStdString(config.dump(2)));
            co_return;
        }

        static const QRegularExpression ipv4Literal(QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}$"));
        QStringList addresses;
        std::optional<QString> serverDomain;
        // A colon can only mean an IPv6 literal here, since a host name cannot contain one.
        // Literals need neither a lookup nor the DNS rule below.
        if (ipv4Literal.match(*host).hasMatch() || host->contains(QLatin1Char(':'))) {
            addresses << *host;
        } else {
            serverDomain = *host;
            addresses = co_await lookUpForBypass(*host);
        }

        if (serverDomain) {
            if (json *dns = objectMember(config, "dns")) {
                if (json *dnsRules = listMember(*dns, "rules")) {
                    // Rules are tried in order, so the front position makes this one win over the
                    // template's rules for the server's name.
                    dnsRules->insert(dnsRules->begin(),
                        json {
                            { "server", "local_local" }, { "domain", json::array({ serverDomain->toStdString() }) } });
                }
            }
        }
        // Without this rule the core's own connection to the server would be captured by the TUN
        // and sent back to the core. Each address becomes a range of one, /32 for IPv4 and /128
        // for IPv6, and the rule goes first so that no other rule can claim the server.
        if (json *route = objectMember(config, "route")) {
            if (json *rules = listMember(*route, "rules")) {
                if (!addresses.isEmpty()) {
                    QStringList cidrs;
                    for (const QString &address : std::as_const(addresses))
                        cidrs << address
                                + (address.contains(QLatin1Char(':')) ? QStringLiteral("/128") : QStringLiteral("/32"));
                    rules->insert(rules->begin(), json { { "outbound", "direct" }, { "ip_cidr", toJsonList(cidrs) } });
                    log(QStringLiteral("[TUN] Server bypass active: ") + *host + QStringLiteral(" → ")
                        + listText(addresses) + QStringLiteral(" (NEFilter-safe, proc_pidpath-independent)"));
                } else {
                    log(QStringLiteral("[TUN] WARNING: vless host ") + quoted(*host)
                        + QStringLiteral(" is a domain, not an IP literal; server-IP bypass NOT added. Connect may "
                                         "hang or loop on machines with NEFilter system extensions or adhoc-signed "
                                         "core binaries"));
                }
            }
        }
        writeFile(tunPath, QByteArray::fromStdString(config.dump(2)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("[TUN] Error updating tun.json: ") + errorText(failure));
}

// Returns an empty list on a timeout, an error or an answer without addresses, and logs which it
// was; patchTunJson() then writes the configuration without a server rule.
QCoro::Task<QStringList> DesktopTunnel::lookUpForBypass(QString host) const
{
    QHostInfo result;
    SignalWait wait;
    // The callback refers to locals of this coroutine, so it must not run after the return. `wait`
    // is its context object, and a lookup that takes too long is aborted below before the
    // coroutine ends.
    const int lookupId = QHostInfo::lookupHost(host, &wait, [&result, &wait](const QHostInfo &info) {
        result = info;
        wait.fire();
    });
    const QString failedPrefix
        = QStringLiteral("[TUN] lookup of ") + quoted(host) + QStringLiteral(" for bypass failed: ");
    const bool answered = co_await wait.wait(limits_.hostLookupLimit);
    if (!answered) {
        QHostInfo::abortHostLookup(lookupId);
        log(failedPrefix + QStringLiteral("timed out after %1 ms").arg(limits_.hostLookupLimit.count()));
        co_return QStringList {};
    }
    if (result.error() != QHostInfo::NoError || result.addresses().isEmpty()) {
        log(failedPrefix
            + (result.error() != QHostInfo::NoError ? result.errorString() : QStringLiteral("no addresses")));
        co_return QStringList {};
    }
    QStringList addresses;
    for (const QHostAddress &address : result.addresses())
        addresses << address.toString();
    log(QStringLiteral("[TUN] resolved ") + quoted(host) + QStringLiteral(" -> ") + listText(addresses)
        + QStringLiteral(" for bypass"));
    co_return addresses;
}

// Sends the given rule-set categories out directly. Both route.rules and route.rule_set must exist
// in the template, otherwise nothing is changed; a tag that is neither declared there nor bundled
// as an .srs file is skipped, so the new rule names only sets that are defined.
void DesktopTunnel::applyRuleSetBypass(
    json &config, const QStringList &tags, const QString &assetDir, const LogCallback &log)
{
    if (tags.isEmpty())
        return;
    json *route = objectMember(config, "route");
    if (!route)
        return;
    json *rules = listMember(*route, "rules");
    json *ruleSets = listMember(*route, "rule_set");
    if (!rules || !ruleSets)
        return;

    QSet<QString> known;
    for (const json &entry : *ruleSets) {
        if (entry.is_object() && entry.contains("tag") && entry["tag"].is_string())
            known.insert(QString::fromStdString(entry["tag"].get<std::string>()));
    }
    QStringList active;
    for (const QString &tag : tags) {
        if (known.contains(tag)) {
            active << tag;
        } else if (QFile::exists(assetDir + QStringLiteral("/srss/") + tag + QStringLiteral(".srs"))) {
            ruleSets->push_back(json { { "tag", tag.toStdString() }, { "type", "local" }, { "format", "binary" },
                { "path", ("./srss/" + tag + ".srs").toStdString() } });
            // Marked as known so that a tag given twice is declared only once.
            known.insert(tag);
            active << tag;
        } else if (log) {
            log(QStringLiteral("[TUN] rule-set ") + tag + QStringLiteral(".srs not bundled — category skipped"));
        }
    }
    if (active.isEmpty())
        return;

    // The direct rule has to precede the first reject rule, or that one could refuse the traffic
    // first: [a, reject, b] becomes [a, direct, reject, b]. With no reject rule, find_if returns
    // end() and the rule goes last.
    auto firstReject = std::find_if(
        rules->begin(), rules->end(), [](const json &rule) { return hasText(rule, "action", "reject"); });
    rules->insert(firstReject, json { { "outbound", "direct" }, { "rule_set", toJsonList(active) } });

    // Only sets of domain names can match a DNS question. Of geosite-x and geoip-x, both go into
    // the route rule above but only geosite-x into the DNS rule, which is appended and so yields
    // to the rules already there.
    QStringList domainSets;
    for (const QString &tag : std::as_const(active)) {
        if (tag.startsWith(QLatin1String("geosite-")))
            domainSets << tag;
    }
    if (!domainSets.isEmpty()) {
        if (json *dns = objectMember(config, "dns")) {
            if (json *dnsRules = listMember(*dns, "rules"))
                dnsRules->push_back(json { { "rule_set", toJsonList(domainSets) }, { "server", "direct_dns" } });
        }
    }
    if (log)
        log(QStringLiteral("[TUN] Direct bypass rule-sets: ") + listText(active));
}

// Gives the TUN an IPv6 address only when IPv6 is carried, and makes sing-box resolve names to
// IPv4 alone when it is not. Inbounds of other types are left as they are.
void DesktopTunnel::applyIpv6Policy(json &config, bool ipv6Enabled)
{
    if (json *inbounds = listMember(config, "inbounds")) {
        for (json &inbound : *inbounds) {
            if (!hasText(inbound, "type", "tun"))
                continue;
            json address = json::array();
            auto it = inbound.find("address");
            if (it != inbound.end() && !it->is_null()) {
                if (!it->is_array())
                    throw std::runtime_error("\"address\" is not a list");
                address = *it;
            }
            // Removed first and added back only if wanted, so a list that already has the address
            // does not get it twice. [v4, v6] stays [v4, v6] with IPv6 on and becomes [v4] with it
            // off.
            auto v6 = std::find(address.begin(), address.end(), json(ipv6TunAddress));
            if (v6 != address.end())
                address.erase(v6);
            if (ipv6Enabled)
                address.push_back(ipv6TunAddress);
            inbound["address"] = address;
        }
    }
    if (json *dns = objectMember(config, "dns")) {
        // With no strategy set, sing-box falls back to its default, which does not restrict
        // answers to IPv4.
        if (ipv6Enabled)
            dns->erase("strategy");
        else
            (*dns)["strategy"] = "ipv4_only";
    }
}

// ---- latency probes -----------------------------------------------------------------------

std::string DesktopTunnel::probeProfile(const QString &link, int port)
{
    std::shared_ptr<const links::ShareLink> parsed = links::ShareLink::parse(link.toStdString());
    json config = links::XrayProfile(parsed, false).toJson();
    // Replaces the inbounds instead of adding one, so a probe's core opens a single HTTP proxy on
    // its own port and cannot collide with the ports of the running tunnel or of another probe.
    config["inbounds"] = json::array({ json { { "tag", "in_probe" }, { "listen", "127.0.0.1" }, { "port", port },
        { "protocol", "http" }, { "settings", json::object() } } });
    return config.dump();
}

// Makes a path match literally in pkill's extended regular expressions: "/a/My.app (1)/xray"
// becomes "/a/My\.app \(1\)/xray". The reserve covers the worst case, in which every character is
// escaped.
QString DesktopTunnel::escapeRegex(const QString &text)
{
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

int DesktopTunnel::ephemeralPort()
{
    const quint16 port = LoopbackPorts::systemChosenPort();
    if (port == 0)
        throw std::runtime_error("no free local port on 127.0.0.1");
    return port;
}

QCoro::Task<> DesktopTunnel::killOrphanProbes(QString executable)
{
    // Cores of an earlier run of this very executable; the user's own rights are enough.
    const QStringList arguments { QStringLiteral("-KILL"), QStringLiteral("-f"),
        escapeRegex(executable) + QStringLiteral(" run -c stdin:") };
    co_await CommandRunner::run(QStringLiteral("pkill"), arguments, std::nullopt, false);
}

// Gives the time in milliseconds of one request through the link's server, or -1 for any failure;
// errors are logged or swallowed, not thrown to the caller from the probe itself.
QCoro::Task<int> DesktopTunnel::probeLink(QString link)
{
    const std::optional<QString> resources = co_await bundledResourcesDir();
    if (!resources)
        co_return -1;
    const QString executable = *resources + QStringLiteral("/xray");
    const QString assetDir = assetDirOf(*resources);

    // The sweep runs once per object. The event is created before the sweep starts, so probes
    // launched at the same time find it and wait on it instead of sweeping again.
    if (!orphanSweep_) {
        orphanSweep_ = std::make_unique<OnceEvent>();
        // The lambda object is gone before its coroutine ends, so it captures nothing and takes
        // its state as parameters, which are copied into the coroutine's frame.
        fireAndForget([](DesktopTunnel *self, QString path) -> QCoro::Task<> {
            OnceEvent *done = self->orphanSweep_.get();
            try {
                co_await self->killOrphanProbes(path);
            } catch (...) { }
            // Reached even when the sweep failed; otherwise every probe would wait here for good.
            done->fire();
        }(this, executable));
    }
    // No probe may start its core before the sweep is over, because the pattern would match that
    // core too.
    co_await orphanSweep_->wait();

    // One budget covers both the wait for the port and the request. It starts after the sweep, so
    // the first probe is not charged for that.
    const auto deadline = std::chrono::steady_clock::now() + limits_.probeBudget;
    int port = 0;
    std::string config;
    try {
        port = ephemeralPort();
        config = probeProfile(link, port);
    } catch (const std::exception &error) {
        log(QStringLiteral("[probe] unusable link: ") + QString::fromUtf8(error.what()));
        co_return -1;
    }

    auto *process = new QProcess(owner_.get());
    process->setWorkingDirectory(assetDir);
    process->setProcessEnvironment(environmentWith(QStringLiteral("XRAY_LOCATION_ASSET"), assetDir));
    // Held by shared pointers because the handlers that fill them live as long as the process
    // object, which can outlast this coroutine.
    auto exited = std::make_shared<bool>(false);
    auto output = std::make_shared<QStringList>();
    auto keep = [output](const QString &line) {
        if (output->size() < probeOutputLines)
            output->append(line);
    };
    OutputLines::forward(process, QProcess::StandardOutput, keep);
    OutputLines::forward(process, QProcess::StandardError, keep);
    QObject::connect(process, &QProcess::finished, process, [exited] { *exited = true; });
    const QStringList arguments { QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:") };
    const bool started = co_await CommandRunner::start(process, executable, arguments);
    if (!started) {
        log(QStringLiteral("[probe] xray start failed: ") + process->errorString());
        delete process;
        co_return -1;
    }
    // From here until the removal below, stopProbes() can kill this core.
    probes_.insert(process);

    int result = -1;
    try {
        process->write(QByteArray::fromStdString(config));
        // Closing the channel gives the core the end of input it needs before it can parse the
        // configuration, which this way never touches the disk.
        process->closeWriteChannel();
        const bool portAnswered = co_await waitForProbePort(port, deadline, exited);
        if (portAnswered)
            result = co_await httpDelayVia(port, deadline);
        else if (*exited)
            log(QStringLiteral("[probe] xray exited: ") + output->join(QStringLiteral(" | ")));
    } catch (...) {
        result = -1;
    }
    // Taken out before the object is handed over for deletion, so that stopProbes() never meets a
    // dangling pointer.
    probes_.remove(process);
    if (process->state() != QProcess::NotRunning)
        process->kill();
    CommandRunner::disposeWhenFinished(process);
    co_return result;
}

// Only kills. The objects still belong to the waiting probeLink() calls, which notice the exit or
// the broken request, return -1 and dispose of them.
void DesktopTunnel::stopProbes()
{
    for (QProcess *process : std::as_const(probes_)) {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    probes_.clear();
}

QCoro::Task<bool> DesktopTunnel::waitForProbePort(
    int port, std::chrono::steady_clock::time_point deadline, std::shared_ptr<bool> exited) const
{
    for (;;) {
        // `exited` is set by the finished handler and read once a round, so a dead core is noticed
        // after at most one attempt and one pause, about 300 + 100 ms.
        if (std::chrono::steady_clock::now() >= deadline || *exited)
            co_return false;
        const bool answered = co_await LoopbackPorts::answers(static_cast<quint16>(port), probeAttemptTimeout);
        if (answered)
            co_return true;
        co_await delay(probeAttemptPause);
    }
}

QCoro::Task<int> DesktopTunnel::httpDelayVia(int port, std::chrono::steady_clock::time_point deadline) const
{
    const auto remaining
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a full millisecond is cut to 0 and ends here too. This matters below, because
    // setTransferTimeout(0) would mean no timeout at all.
    if (remaining.count() <= 0)
        co_return -1;

    // One client per probe: its proxy is this probe's core, and it dies with the probe.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(port)));
    client.setTransferTimeout(static_cast<int>(remaining.count()));
    QNetworkRequest request { QUrl(connectivityCheckUrl()) };

    QElapsedTimer stopwatch;
    // Started before the request, so the figure includes connecting through the core and receiving
    // the whole answer.
    stopwatch.start();
    QNetworkReply *reply = client.get(request);
    SignalWait wait;
    wait.on(reply, &QNetworkReply::finished);
    int result = -1;
    const bool finished = co_await wait.wait(remaining);
    if (finished) {
        reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Redirects count as reached: 204 or 302 gives the elapsed time, 404 gives -1. When no
        // HTTP answer came, the attribute is missing, toInt() yields 0 and the result stays -1.
        if (status > 0 && status < 400)
            result = static_cast<int>(stopwatch.elapsed());
    } else {
        reply->abort();
    }
    delete reply;
    co_return result;
}

} // namespace corvane
