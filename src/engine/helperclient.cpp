/*
 * Runs a tunnel session through a helper on D-Bus: start() sends Connect, stop() and abandon()
 * send Disconnect, and two notifications tell of an end nobody asked for. All of them share
 * running_, which is true from a successful Connect until the first of these ends. Each ending
 * path clears it before doing anything else, so one session yields at most one loss report and a
 * requested end yields none. The availability checks are separate and need no session.
 */
#include "engine/helperclient.h"

#include "engine/linuxtunnelerror.h"
#include "helper/helperservice.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>

namespace corvane {

namespace {

QString service()
{
    return QString::fromLatin1(HelperService::kServiceName);
}

QDBusMessage helperCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service(), QString::fromLatin1(HelperService::kObjectPath),
        QString::fromLatin1(HelperService::kInterface), method);
}

// Sorts an error reply into what the caller can act on: authorization refused, no helper to be had
// (the bus does not know the name or could not launch it), or any other failure, a timed-out call
// included. The helper's text is cut to 512 characters.
LinuxTunnelError errorOf(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    const QString text = reply.errorMessage().left(512);
    if (name == QLatin1String(HelperService::kNotAuthorizedError))
        return LinuxTunnelError(LinuxTunnelFailure::notAuthorized, text);
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound")
        || name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ExecFailed"))
        return LinuxTunnelError(LinuxTunnelFailure::helperMissing, name + QStringLiteral(": ") + text);
    return LinuxTunnelError(LinuxTunnelFailure::helperFailed, name + QStringLiteral(": ") + text);
}

} // namespace

HelperClient::HelperClient(QDBusConnection bus, EngineLog log, std::chrono::milliseconds callLimit)
    : bus_(std::move(bus))
    , log_(std::move(log))
    , callLimit_(callLimit)
{
    // Two sources are needed: the signal tells of a core that ended while the helper lives on, the
    // watcher of a helper that can no longer send anything.
    watcher_ = new QDBusServiceWatcher(service(), bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HelperClient::onHelperGone);
    // The string-based SLOT is matched at run time, so the argument types of onCoreExited must
    // stay those of the D-Bus signal, an int and a string.
    bus_.connect(service(), QString::fromLatin1(HelperService::kObjectPath),
        QString::fromLatin1(HelperService::kInterface), QStringLiteral("CoreExited"), this,
        SLOT(onCoreExited(int, QString)));
}

HelperClient::~HelperClient()
{
    abandon();
}

namespace {

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
}

// Yes when the helper is on the bus now or the bus can start it on demand. An error reply counts
// as no, and so does one without arguments, since value(0) then gives an invalid QVariant.
bool answersYes(const QDBusMessage &hasOwner, const QDBusMessage &activatable)
{
    if (hasOwner.type() == QDBusMessage::ReplyMessage && hasOwner.arguments().value(0).toBool())
        return true;
    return activatable.type() == QDBusMessage::ReplyMessage
        && activatable.arguments().value(0).toStringList().contains(service());
}

} // namespace

QCoro::Task<bool> HelperClient::isAvailable(QDBusConnection bus, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage hasOwnerCall = busCall(QStringLiteral("NameHasOwner"));
    hasOwnerCall << service();
    // The limit applies to each call, not to the whole check: with 2000 ms, two unanswered calls
    // take up to 4000 ms.
    const int timeout = static_cast<int>(limit.count());
    const QDBusMessage hasOwner = co_await bus.asyncCall(hasOwnerCall, timeout);
    if (hasOwner.type() == QDBusMessage::ReplyMessage && hasOwner.arguments().value(0).toBool())
        co_return true;
    const QDBusMessage activatable = co_await bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")), timeout);
    co_return answersYes(hasOwner, activatable);
}

// Asks the same questions as isAvailable() but blocks the calling thread until the bus answers or
// the limit passes, for callers that cannot await.
bool HelperClient::isAvailableNow(QDBusConnection bus, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage hasOwnerCall = busCall(QStringLiteral("NameHasOwner"));
    hasOwnerCall << service();
    const int timeout = static_cast<int>(limit.count());
    const QDBusMessage hasOwner = bus.call(hasOwnerCall, QDBus::Block, timeout);
    if (hasOwner.type() == QDBusMessage::ReplyMessage && hasOwner.arguments().value(0).toBool())
        return true;
    return answersYes(hasOwner, bus.call(busCall(QStringLiteral("ListActivatableNames")), QDBus::Block, timeout));
}

QCoro::Task<> HelperClient::start(SessionParams params)
{
    if (!bus_.isConnected())
        throw LinuxTunnelError(LinuxTunnelFailure::helperMissing, QStringLiteral("no system bus"));
    // A second start replaces the session. stop() only logs an error reply, so the new Connect is
    // sent even when the old session's end was not confirmed.
    if (running_)
        co_await stop();
    QDBusMessage call = helperCall(QStringLiteral("Connect"));
    // The order and D-Bus types of these arguments form the signature of Connect.
    // fromValue<quint16> pins the port to an unsigned 16-bit value; a plain int would travel as
    // another type.
    call << params.serverAddresses << QVariant::fromValue<quint16>(params.tproxyPort) << params.ipv6Enabled
         << params.corePath << QString::fromUtf8(params.coreConfig);
    // polkit may ask the user, so the limit is generous.
    const QDBusMessage reply = co_await bus_.asyncCall(call, static_cast<int>(callLimit_.count()));
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw errorOf(reply);
    // Set only after a successful reply, so a refused Connect leaves stop() and abandon() with
    // nothing to end.
    running_ = true;
    log(QStringLiteral("the helper started the session"));
}

QCoro::Task<> HelperClient::stop()
{
    if (!running_)
        co_return;
    // No longer ours: whatever the helper reports from here on is the end we asked for.
    running_ = false;
    const QDBusMessage reply = co_await bus_.asyncCall(helperCall(QStringLiteral("Disconnect")), 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        log(QStringLiteral("the helper did not confirm the disconnect: ") + reply.errorName());
}

// Sends the request without waiting for a reply, which lets the destructor use it, as a destructor
// cannot await.
void HelperClient::abandon()
{
    if (!running_)
        return;
    running_ = false;
    // The helper also ends the session when this connection closes; asking saves it the wait.
    bus_.send(helperCall(QStringLiteral("Disconnect")));
}

void HelperClient::onCoreExited(int exitCode, const QString &lastLines)
{
    if (!running_)
        return;
    // Cleared before the report, so that the helper leaving the bus afterwards is not taken for a
    // second loss.
    running_ = false;
    log(QStringLiteral("the helper reports the core ended with code %1").arg(exitCode));
    reportLoss(TunnelLoss { .part = TunnelPart::proxyCore, .exitCode = exitCode, .lastLines = lastLines });
}

void HelperClient::onHelperGone()
{
    if (!running_)
        return;
    running_ = false;
    // Its routing table died with it and the core followed it (parent-death signal).
    log(QStringLiteral("the helper left the system bus"));
    // No exit code was received in this case, so -1 fills the field.
    reportLoss(TunnelLoss { .part = TunnelPart::privilegedHelper, .exitCode = -1, .lastLines = {} });
}

void HelperClient::log(const QString &message) const
{
    // Calling an empty std::function would throw, so a client without a log stays silent.
    if (log_)
        log_(lc::engineVpn, message);
}

} // namespace corvane
