#pragma once

#include "engine/enginelog.h"
#include "engine/privilegedside.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>

class QDBusServiceWatcher;

namespace corvane {

// The privileged side through corvane-vps-helper on the system bus. The helper asks polkit,
// sets up routing and runs the core as its own system user; it ends the session by itself when
// this connection leaves the bus, so a killed program leaves nothing running.
class HelperClient : public QObject, public PrivilegedSide
{
    Q_OBJECT
public:
    HelperClient(QDBusConnection bus, EngineLog log, std::chrono::milliseconds callLimit = std::chrono::seconds(120));
    ~HelperClient() override;

    // Whether `bus` has the helper running or can start it. A bus that does not answer within
    // `limit` counts as having none.
    static QCoro::Task<bool> isAvailable(QDBusConnection bus, std::chrono::milliseconds limit);
    // The same, waiting on this thread; for start-up checks that cannot wait for the loop.
    static bool isAvailableNow(QDBusConnection bus, std::chrono::milliseconds limit);

    QCoro::Task<> start(SessionParams params) override;
    QCoro::Task<> stop() override;
    void abandon() override;
    bool isRunning() const override { return running_; }

private Q_SLOTS:
    void onCoreExited(int exitCode, const QString &lastLines);
    void onHelperGone();

private:
    void log(const QString &message) const;

    QDBusConnection bus_;
    EngineLog log_;
    std::chrono::milliseconds callLimit_;
    QDBusServiceWatcher *watcher_ = nullptr;
    bool running_ = false;
};

} // namespace corvane
