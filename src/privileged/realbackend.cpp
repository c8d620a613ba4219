#include "privileged/realbackend.h"

#include "privileged/coreprocess.h"
#include "privileged/linuxrouting.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>

#include <pwd.h>

#include <stdexcept>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcBackend, "corvane.privileged.backend")

constexpr int stopGraceMs = 2000;
constexpr int pollMs = 20;

// Whether something listens on TCP `hexAddress` (as /proc/net/tcp writes it) and `port`, in this
// network namespace.
bool tcpListening(const char *table, const QByteArray &hexAddress, quint16 port)
{
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray hexPort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray local = hexAddress + hexPort;
    // A core listening on every address serves the loopback one too.
    const QByteArray any = QByteArray(hexAddress.size(), '0') + hexPort;
    file.readLine(); // header
    // Listening sockets come first; the rest of a busy machine's long table need not be read.
    for (int lines = 0; lines < 16384 && !file.atEnd(); ++lines) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        // "sl local_address rem_address st ...": state 0A is LISTEN.
        if (fields.size() > 3 && (fields.at(1) == local || fields.at(1) == any) && fields.at(3) == "0A")
            return true;
    }
    return false;
}

class RealBackend final : public PrivilegedBackend
{
public:
    explicit RealBackend(RealBackendOptions options)
        : options_(std::move(options))
    {
    }

    ~RealBackend() override { stopSession(); }

    void startSession(const SessionParams &params) override
    {
        stopSession();
        uid_t uid = 0;
        gid_t gid = 0;
        lookUpCoreUser(&uid, &gid);

        RoutingPlan plan;
        for (const QString &text : params.serverAddresses) {
            const QHostAddress address(text);
            if (address.isNull())
                throw std::runtime_error("not an IP address: " + text.left(64).toStdString());
            plan.serverAddresses << address;
        }
        plan.tproxyPort = params.tproxyPort;
        plan.ipv6Enabled = params.ipv6Enabled;
        plan.coreUid = uid;

        routing_ = std::make_unique<LinuxRouting>();
        if (!routing_->apply(plan)) {
            const QString reason = routing_->lastError();
            routing_.reset();
            throw std::runtime_error("cannot route the traffic: " + reason.toStdString());
        }

        core_ = std::make_unique<CoreProcess>();
        core_->setRuntimeDirectory(options_.runtimeDirectory);
        CoreLaunch launch;
        launch.corePath = params.corePath;
        launch.uid = uid;
        launch.gid = gid;
        launch.config = params.coreConfig;
        launch.extraEnvironment = options_.coreEnvironment;
        if (!core_->start(launch))
            failStart(QStringLiteral("cannot start the core: ") + core_->lastError());
        waitUntilListening(params);
        // Only now: an exit while starting is the start's failure, not a report.
        QObject::connect(core_.get(), &CoreProcess::exited, core_.get(),
                         [this](int code, const QString &lines) { onCoreExited(code, lines); });
        qCInfo(lcBackend) << "session started: core pid" << core_->pid() << "as uid" << uid;
    }

    void stopSession() override
    {
        if (routing_) {
            routing_->remove();
            routing_.reset();
        }
        if (core_) {
            core_->disconnect();
            core_->stopAndWait(stopGraceMs);
            core_.reset();
        }
    }

    void removeLeftovers() override { LinuxRouting::removeLeftovers(); }

private:
    void lookUpCoreUser(uid_t *uid, gid_t *gid) const
    {
        const QByteArray name = options_.coreUser.toLocal8Bit();
        const passwd *entry = ::getpwnam(name.constData());
        if (!entry)
            throw std::runtime_error("the system user " + options_.coreUser.toStdString()
                                     + " for the core is missing; reinstall the package or run systemd-sysusers");
        if (entry->pw_uid == 0 || entry->pw_gid == 0)
            throw std::runtime_error("the core's user " + options_.coreUser.toStdString() + " must not be root");
        *uid = entry->pw_uid;
        *gid = entry->pw_gid;
    }

    [[noreturn]] void failStart(const QString &reason)
    {
        qCWarning(lcBackend).noquote() << "session not started:" << reason;
        stopSession();
        throw std::runtime_error(reason.toStdString());
    }

    // Routing is in place before the core, so nothing leaks meanwhile; the session counts as up
    // once the core takes connections. A core that ends or never listens undoes the start.
    void waitUntilListening(const SessionParams &params)
    {
        QDeadlineTimer deadline(options_.listenTimeoutMs);
        for (;;) {
            const bool v4 = tcpListening("/proc/net/tcp", "0100007F", params.tproxyPort);
            const bool v6 = !params.ipv6Enabled
                            || tcpListening("/proc/net/tcp6", "00000000000000000000000001000000", params.tproxyPort);
            if (v4 && v6)
                return;
            if (core_->waitForExit(pollMs))
                failStart(QStringLiteral("the core stopped at once with code %1: %2")
                              .arg(core_->exitCode())
                              .arg(core_->lastLines().right(2000)));
            if (deadline.hasExpired())
                failStart(QStringLiteral("the core did not listen on port %1 within %2 s: %3")
                              .arg(params.tproxyPort)
                              .arg(options_.listenTimeoutMs / 1000)
                              .arg(core_->lastLines().right(2000)));
        }
    }

    void onCoreExited(int code, const QString &lines)
    {
        // Traffic goes direct at once rather than into a port nobody serves; the helper then
        // ends the session.
        if (routing_) {
            routing_->remove();
            routing_.reset();
        }
        qCWarning(lcBackend) << "the core exited with code" << code;
        reportCoreExit(code, lines);
    }

    RealBackendOptions options_;
    std::unique_ptr<LinuxRouting> routing_;
    std::unique_ptr<CoreProcess> core_;
};

} // namespace

std::unique_ptr<PrivilegedBackend> makeRealBackend(RealBackendOptions options)
{
    return std::make_unique<RealBackend>(std::move(options));
}

} // namespace corvane
