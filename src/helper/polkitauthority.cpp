/*
 * Sends one CheckAuthorization call over D-Bus and turns the reply into a yes or no for the
 * callback. The arguments are built by hand because the method expects exact D-Bus types. The call
 * goes out without blocking, and a watcher owned by this object picks up the reply. An error, a
 * reply of another shape or a refusal ends in done(false, reason). Destroying the object drops
 * checks still waiting, and their callbacks then never run.
 */
#include "helper/polkitauthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QVariantMap>

namespace corvane {

namespace {

// Unsigned 32-bit, so it is sent as D-Bus type u, which the flags argument requires; an int would
// go out as i and change the call's signature.
constexpr quint32 kAllowUserInteraction = 1;

} // namespace

PolkitAuthority::PolkitAuthority(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
}

void PolkitAuthority::check(const QString &callerBusName, const QString &actionId, std::function<void(bool, QString)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                                       QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                                       QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                                       QStringLiteral("CheckAuthorization"));
    // subject (sa{sv}): the caller's unique bus name, so polkit looks up the process and session
    // behind the connection itself rather than trusting anything the caller says.
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name");
    subject << QVariantMap{{QStringLiteral("name"), QVariant(callerBusName)}};
    subject.endStructure();

    // An empty map has no entry to take its types from, so they are named here to give the
    // signature a{ss}.
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();

    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(details)
         << kAllowUserInteraction << QString();

    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            done(false, QStringLiteral("polkit failed: %1").arg(reply.errorName()));
            return;
        }
        // The shape is settled before the two flags and the string map are read in exactly this
        // order.
        if (reply.signature() != QLatin1String("(bba{ss})") || reply.arguments().isEmpty()) {
            done(false, QStringLiteral("polkit answered with \"%1\"").arg(reply.signature()));
            return;
        }
        bool authorized = false;
        bool challenge = false;
        QMap<QString, QString> resultDetails;
        const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
        result.beginStructure();
        result >> authorized >> challenge >> resultDetails;
        result.endStructure();
        // Only the first flag grants: a reply of (false, true, {}) is still a no, with the message
        // about missing authentication.
        if (authorized)
            done(true, {});
        else
            done(false, challenge ? QStringLiteral("polkit wants authentication that was not given")
                                  : QStringLiteral("polkit said no"));
    });
}

} // namespace corvane
