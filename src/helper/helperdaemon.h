#pragma once

#include "helper/privilegedbackend.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace corvane {

class HelperService;
class UnixSignalNotifier;

// The helper process: on the system bus (DBUS_SYSTEM_BUS_ADDRESS, when set, names it), it exports
// the service, claims its name and then clears what an earlier run left; it ends the session and
// finishes on SIGTERM/SIGINT/SIGHUP, when idle, or when the bus goes away.
class HelperDaemon : public QObject
{
    Q_OBJECT
public:
    explicit HelperDaemon(std::unique_ptr<PrivilegedBackend> backend, QObject *parent = nullptr);
    ~HelperDaemon() override;

    void setIdleTimeout(int timeoutMs) { idleTimeoutMs_ = timeoutMs; }

    // False, after saying why, when the helper cannot serve (no bus, the name taken).
    bool start();

signals:
    // The process should end with this code.
    void finished(int exitCode);

private:
    void stop(const QString &reason, int exitCode);
    void checkBus();

    std::unique_ptr<PrivilegedBackend> backend_;
    HelperService *service_ = nullptr;
    UnixSignalNotifier *signals_ = nullptr;
    QTimer busCheck_;
    int idleTimeoutMs_;
    bool stopped_ = false;
};

} // namespace corvane
