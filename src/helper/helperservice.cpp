/*
 * Turns D-Bus calls into a single backend session owned by the caller's bus name. Connect,
 * Disconnect and ResetState go through authorize(), which delays the reply and continues in a
 * callback once polkit has answered; Status answers at once. session_ is set only after the
 * backend has started, and endSession() clears it before the backend is stopped. Core exits, a
 * vanished owner and shutdown all lead to endSession(). Changes to session_ and pendingChecks_ are
 * followed by noteActivity(), which decides whether the idle timer may run.
 */
#include "helper/helperservice.h"

#include "helper/helperlog.h"
#include "helper/polkitauthority.h"
#include "helper/sessionparamscheck.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <exception>
#include <utility>

namespace corvane {

HelperService::HelperService(PrivilegedBackend &backend, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , backend_(backend)
    , bus_(std::move(bus))
    , polkit_(new PolkitAuthority(bus_, this))
    , nameWatcher_(new QDBusServiceWatcher(this))
{
    nameWatcher_->setConnection(bus_);
    nameWatcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(nameWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HelperService::onNameGone);

    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(kDefaultIdleTimeoutMs);
    connect(&idleTimer_, &QTimer::timeout, this, &HelperService::onIdleTimeout);

    backend_.setCoreExitHandler([this](int exitCode, const QString &lastLines) { onCoreExit(exitCode, lastLines); });
}

HelperService::~HelperService()
{
    shutdown(QStringLiteral("the helper stopped"));
    // The backend is only borrowed and can outlive this object, so the handler that captured
    // `this` is taken back.
    backend_.setCoreExitHandler({});
}

void HelperService::startIdleTimer(int timeoutMs)
{
    idleTimer_.setInterval(timeoutMs);
    noteActivity();
}

void HelperService::shutdown(const QString &reason)
{
    endSession(kDisconnected, reason);
}

void HelperService::Connect(const QStringList &serverAddresses, quint16 tproxyPort, bool ipv6Enabled,
                            const QString &corePath, const QString &coreConfig)
{
    noteActivity();
    SessionParams params;
    // The arguments are checked before polkit is asked, so a malformed call is refused without a
    // check. The core file itself is looked at only after authorisation, in finishConnect().
    const QString error =
        SessionParamsCheck::checkArguments(serverAddresses, tproxyPort, ipv6Enabled, corePath, coreConfig, params);
    if (!error.isEmpty()) {
        qCInfo(lcHelper) << "Connect from" << message().service() << "refused:" << error;
        sendErrorReply(QString::fromLatin1(kInvalidArgsError), error);
        return;
    }
    authorize(kConnectAction, [this, params = std::move(params)](const QDBusMessage &call) mutable {
        finishConnect(call, std::move(params));
    });
}

void HelperService::finishConnect(const QDBusMessage &call, SessionParams params)
{
    const QString caller = call.service();
    QString canonicalPath;
    if (const QString error = SessionParamsCheck::checkCoreFile(params.corePath, canonicalPath); !error.isEmpty()) {
        qCInfo(lcHelper) << "Connect from" << caller << "refused:" << error;
        bus_.send(call.createErrorReply(QString::fromLatin1(kInvalidArgsError), error));
        return;
    }
    params.corePath = canonicalPath;

    // Watch before asking whether the caller is still there: a caller that leaves after the
    // answer is then seen leaving, and one that left before is never given a session.
    connectingCaller_ = caller;
    nameWatcher_->addWatchedService(caller);
    if (!isOnBus(caller)) {
        // Cleared first, because releaseWatch() keeps the watch on a name that is still
        // connecting.
        connectingCaller_.clear();
        releaseWatch(caller);
        qCInfo(lcHelper) << "Connect from" << caller << "dropped: the caller left the bus";
        return;
    }

    // The old session ends only now, so a Connect refused by the checks above leaves it running.
    // When its owner is the one reconnecting, connectingCaller_ keeps the watch that endSession()
    // would otherwise drop.
    if (session_)
        endSession(kDisconnected, QStringLiteral("replaced by a new connection"));

    try {
        backend_.startSession(params);
    } catch (const std::exception &e) {
        // A session that was being replaced has already ended here, so a failed start leaves no
        // session at all.
        connectingCaller_.clear();
        releaseWatch(caller);
        const QString why = QString::fromUtf8(e.what());
        qCWarning(lcHelper) << "Session for" << caller << "failed to start:" << why;
        setState(kFailed, why);
        noteActivity();
        bus_.send(call.createErrorReply(QString::fromLatin1(kFailedError), why));
        return;
    }

    session_ = Session{caller, nextSerial_++};
    connectingCaller_.clear();
    qCInfo(lcHelper) << "Session started for" << caller << "with" << params.serverAddresses.size()
                     << "server addresses, port" << params.tproxyPort << (params.ipv6Enabled ? "IPv6 on" : "IPv6 off");
    setState(kConnected, caller);
    noteActivity();
    bus_.send(call.createReply());
}

void HelperService::Disconnect()
{
    noteActivity();
    authorize(kDisconnectAction, [this](const QDBusMessage &call) {
        if (session_)
            qCInfo(lcHelper) << "Session of" << session_->owner << "stopped by" << call.service();
        // Ends the session whoever owns it, once polkit allows the call. Without a session this
        // does nothing and the caller still gets a normal reply.
        endSession(kDisconnected, QStringLiteral("disconnected on request"));
        bus_.send(call.createReply());
    });
}

void HelperService::ResetState()
{
    noteActivity();
    authorize(kConfigureAction, [this](const QDBusMessage &call) {
        qCInfo(lcHelper) << "State reset by" << call.service();
        endSession(kDisconnected, QStringLiteral("state reset"));
        try {
            backend_.removeLeftovers();
        } catch (const std::exception &e) {
            qCWarning(lcHelper) << "Removing leftovers failed:" << e.what();
        }
        // endSession() changes nothing without a session, so this line is what turns an earlier
        // "failed" into "disconnected". If a session did just end, state and detail are already
        // the same and setState() sends no second signal.
        setState(kDisconnected, QStringLiteral("state reset"));
        bus_.send(call.createReply());
    });
}

// The return value and the reference parameter become the two output arguments of the reply, state
// first, then detail.
QString HelperService::Status(QString &detail)
{
    noteActivity();
    detail = detail_;
    return state_;
}

void HelperService::authorize(const char *action, std::function<void(const QDBusMessage &)> then)
{
    // Without this, Qt would send a reply as soon as the slot returns, before polkit has answered.
    setDelayedReply(true);
    // message() is valid only while the slot runs, so the call is copied for the later reply.
    const QDBusMessage call = message();
    // Keeps the helper from going idle while an answer is outstanding. Two open checks make this
    // 2, and the idle timer can start again only after both are answered.
    ++pendingChecks_;
    noteActivity();
    polkit_->check(call.service(), QString::fromLatin1(action),
                   [this, call, action, then = std::move(then)](bool allowed, const QString &reason) {
        // Lowered before the work runs, so that noteActivity() inside it no longer counts this
        // check.
        --pendingChecks_;
        if (allowed) {
            then(call);
        } else {
            qCInfo(lcHelper) << call.member() << "from" << call.service() << "not authorised for" << action << "-" << reason;
            bus_.send(call.createErrorReply(QString::fromLatin1(kNotAuthorizedError),
                                            QStringLiteral("not authorised for %1").arg(QString::fromLatin1(action))));
        }
        noteActivity();
    });
}

void HelperService::endSession(const char *state, const QString &detail)
{
    if (!session_)
        return;
    const QString owner = session_->owner;
    // Cleared before the two calls below: releaseWatch() would otherwise keep the owner's watch,
    // and an exit reported during the stop finds no session to end.
    session_.reset();
    releaseWatch(owner);
    stopBackend();
    setState(state, detail);
    noteActivity();
}

void HelperService::stopBackend()
{
    stoppingBackend_ = true;
    try {
        backend_.stopSession();
    } catch (const std::exception &e) {
        // Logged and not passed on, so the flag is lowered again and endSession() still reports
        // the new state.
        qCWarning(lcHelper) << "Stopping the session failed:" << e.what();
    }
    stoppingBackend_ = false;
}

void HelperService::onCoreExit(int exitCode, const QString &lastLines)
{
    // An exit the helper caused itself, or one of a session already over, ends nothing; the rest
    // is handled on the next turn of the loop, outside whatever backend code reported it.
    if (!session_ || stoppingBackend_)
        return;
    const quint64 serial = session_->serial;
    QMetaObject::invokeMethod(this, [this, serial, exitCode, lastLines] { handleCoreExit(serial, exitCode, lastLines); },
                              Qt::QueuedConnection);
}

void HelperService::handleCoreExit(quint64 serial, int exitCode, const QString &lastLines)
{
    // The serial tells apart sessions of the same caller: if session 4 is replaced by 5 before its
    // queued exit is handled, the exit carries 4 and is dropped.
    if (!session_ || session_->serial != serial)
        return;
    // Copied because endSession() destroys the session, while the signal below still needs the
    // name.
    const QString owner = session_->owner;
    qCWarning(lcHelper) << "The core of" << owner << "exited with code" << exitCode;
    endSession(kFailed, QStringLiteral("the core exited with code %1").arg(exitCode));

    // Only to the caller whose session it was: the core's output can name sites visited or
    // quote its configuration, which other users of the bus have no business seeing.
    QDBusMessage signal = QDBusMessage::createTargetedSignal(owner, QString::fromLatin1(kObjectPath),
                                                             QString::fromLatin1(kInterface), QStringLiteral("CoreExited"));
    // right() keeps the end of the text: of 20000 characters, the last 16384 are sent.
    signal << exitCode << lastLines.right(kMaxLastLines);
    bus_.send(signal);
}

void HelperService::onNameGone(const QString &name)
{
    if (session_ && session_->owner == name) {
        qCInfo(lcHelper) << "The caller" << name << "left the bus; stopping its session";
        endSession(kDisconnected, QStringLiteral("the program that connected left the bus"));
    }
    releaseWatch(name);
}

void HelperService::releaseWatch(const QString &name)
{
    // A name can matter as the session's owner, as the caller now connecting, or both; the watch
    // goes only when neither holds.
    if (name == connectingCaller_ || (session_ && session_->owner == name))
        return;
    nameWatcher_->removeWatchedService(name);
}

bool HelperService::isOnBus(const QString &name) const
{
    const QDBusReply<bool> reply = bus_.interface()->isServiceRegistered(name);
    // A failed query counts as absent, so the Connect is dropped.
    return reply.isValid() && reply.value();
}

void HelperService::setState(const char *state, const QString &detail)
{
    const QString text = QString::fromLatin1(state);
    // Both must match: a second failure with another reason is still announced.
    if (text == state_ && detail == detail_)
        return;
    state_ = text;
    detail_ = detail;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("StatusChanged"));
    signal << state_ << detail_;
    bus_.send(signal);
}

void HelperService::noteActivity()
{
    if (session_ || pendingChecks_ > 0)
        idleTimer_.stop();
    else
        idleTimer_.start();
}

void HelperService::onIdleTimeout()
{
    if (!session_ && pendingChecks_ == 0)
        emit idle();
}

} // namespace corvane
