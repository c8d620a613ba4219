#pragma once

#include "helper/privilegedbackend.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace corvane {

class PolkitAuthority;

// The object the helper exports on the system bus: every call that changes something is checked
// with polkit first, answered later (the helper keeps serving meanwhile), and then carried out by
// the backend. One session at a time; it ends when its caller leaves the bus.
class HelperService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvane.vps.Helper1")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"com.corvane.vps.Helper1\">\n"
"    <method name=\"Connect\">\n"
"      <arg name=\"serverAddresses\" type=\"as\" direction=\"in\"/>\n"
"      <arg name=\"tproxyPort\" type=\"q\" direction=\"in\"/>\n"
"      <arg name=\"ipv6Enabled\" type=\"b\" direction=\"in\"/>\n"
"      <arg name=\"corePath\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"coreConfig\" type=\"s\" direction=\"in\"/>\n"
"    </method>\n"
"    <method name=\"Disconnect\"/>\n"
"    <method name=\"ResetState\"/>\n"
"    <method name=\"Status\">\n"
"      <arg name=\"state\" type=\"s\" direction=\"out\"/>\n"
"      <arg name=\"detail\" type=\"s\" direction=\"out\"/>\n"
"    </method>\n"
"    <signal name=\"CoreExited\">\n"
"      <arg name=\"exitCode\" type=\"i\"/>\n"
"      <arg name=\"lastLines\" type=\"s\"/>\n"
"    </signal>\n"
"    <signal name=\"StatusChanged\">\n"
"      <arg name=\"state\" type=\"s\"/>\n"
"      <arg name=\"detail\" type=\"s\"/>\n"
"    </signal>\n"
"  </interface>\n")

public:
    static constexpr const char *kServiceName = "com.corvane.vps.Helper";
    static constexpr const char *kObjectPath = "/com/corvane/vps/Helper";
    static constexpr const char *kInterface = "com.corvane.vps.Helper1";

    static constexpr const char *kConnectAction = "com.corvane.vps.connect";
    static constexpr const char *kDisconnectAction = "com.corvane.vps.disconnect";
    static constexpr const char *kConfigureAction = "com.corvane.vps.configure";

    static constexpr const char *kNotAuthorizedError = "com.corvane.vps.Helper1.Error.NotAuthorized";
    static constexpr const char *kInvalidArgsError = "com.corvane.vps.Helper1.Error.InvalidArgs";
    static constexpr const char *kFailedError = "com.corvane.vps.Helper1.Error.Failed";

    // States Status() and StatusChanged report.
    static constexpr const char *kDisconnected = "disconnected";
    static constexpr const char *kConnected = "connected";
    static constexpr const char *kFailed = "failed";

    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;
    // CoreExited carries at most this much of the core's last output.
    static constexpr qsizetype kMaxLastLines = 16 * 1024;

    HelperService(PrivilegedBackend &backend, QDBusConnection bus, QObject *parent = nullptr);
    ~HelperService() override;

    // Starts counting idle time; `idle()` follows once nothing happened for this long.
    void startIdleTimer(int timeoutMs);
    // Ends the session, if any, because the helper stops.
    void shutdown(const QString &reason);

public slots:
    // Policy action com.corvane.vps.connect. Replaces a running session.
    Q_SCRIPTABLE void Connect(const QStringList &serverAddresses, quint16 tproxyPort, bool ipv6Enabled,
                              const QString &corePath, const QString &coreConfig);
    // Policy action com.corvane.vps.disconnect. Without a session it does nothing.
    Q_SCRIPTABLE void Disconnect();
    // Policy action com.corvane.vps.configure: ends the session and removes leftovers.
    Q_SCRIPTABLE void ResetState();
    // Free for anyone the bus policy lets in: the state and a short reason, nothing more.
    Q_SCRIPTABLE QString Status(QString &detail);

signals:
    // No session, no call waiting and no call for the idle timeout.
    void idle();

private:
    struct Session
    {
        QString owner;
        quint64 serial = 0;
    };

    void authorize(const char *action, std::function<void(const QDBusMessage &)> then);
    void finishConnect(const QDBusMessage &call, SessionParams params);
    void endSession(const char *state, const QString &detail);
    void stopBackend();
    void onCoreExit(int exitCode, const QString &lastLines);
    void handleCoreExit(quint64 serial, int exitCode, const QString &lastLines);
    void onNameGone(const QString &name);
    void releaseWatch(const QString &name);
    bool isOnBus(const QString &name) const;
    void setState(const char *state, const QString &detail);
    void noteActivity();
    void onIdleTimeout();

    PrivilegedBackend &backend_;
    QDBusConnection bus_;
    PolkitAuthority *polkit_ = nullptr;
    QDBusServiceWatcher *nameWatcher_ = nullptr;
    QTimer idleTimer_;
    std::optional<Session> session_;
    QString connectingCaller_;
    quint64 nextSerial_ = 1;
    int pendingChecks_ = 0;
    bool stoppingBackend_ = false;
    QString state_ = QString::fromLatin1(kDisconnected);
    QString detail_;
};

} // namespace corvane
