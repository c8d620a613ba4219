#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace corvane {

// Asks polkit whether a caller on the system bus may do an action, over plain D-Bus
// (org.freedesktop.PolicyKit1.Authority.CheckAuthorization), without waiting for the answer.
class PolkitAuthority : public QObject
{
    Q_OBJECT
public:
    // The reply may take as long as the user needs to answer a password prompt.
    static constexpr int kReplyTimeoutMs = 5 * 60 * 1000;

    explicit PolkitAuthority(QDBusConnection bus, QObject *parent = nullptr);

    // `done(allowed, reason)` runs later on the event loop. Anything but a clear yes (a no, a
    // challenge, an error, no authority on the bus) is a no; `reason` then says which.
    void check(const QString &callerBusName, const QString &actionId, std::function<void(bool, QString)> done);

private:
    QDBusConnection bus_;
};

} // namespace corvane
