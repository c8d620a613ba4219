#pragma once

#include "engine/enginelog.h"
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QProcess;

namespace corvane {

class OnceEvent;

// Server latency through throw-away cores: each probe starts its own "xray" with an HTTP inbound
// on a free port and times one HTTPS request through it.
class LatencyProbes
{
public:
    using LogCallback = EngineLog;

    LatencyProbes(QObject *owner, LogCallback log, std::chrono::milliseconds budget,
        std::chrono::milliseconds commandLimit);
    ~LatencyProbes();

    // The delay in milliseconds, or -1 when anything fails. Any number may run at once.
    QCoro::Task<int> probe(QString link);
    // Kills every probe core, those still starting included; later probes give -1 at once.
    void stopAll();
    int runningCount() const { return static_cast<int>(running_.size()); }

    // The probe core's configuration: the link's profile without API, one HTTP inbound on
    // `port`, compact JSON. Raises the link's LinkFormatError.
    static std::string probeProfile(const QString &link, int port);
    // `text` with every character that is special in a regular expression escaped.
    static QString escapeRegex(const QString &text);

private:
    void log(const LogArea &area, const QString &message) const;
    QCoro::Task<> killOrphans(QString executable);
    QCoro::Task<bool> waitForPort(
        int port, std::chrono::steady_clock::time_point deadline, std::shared_ptr<bool> exited) const;
    QCoro::Task<int> httpDelayVia(int port, std::chrono::steady_clock::time_point deadline) const;

    QObject *owner_;
    LogCallback log_;
    std::chrono::milliseconds budget_;
    std::chrono::milliseconds commandLimit_;
    QSet<QProcess *> running_;
    std::unique_ptr<OnceEvent> orphanSweep_;
    bool stopped_ = false;
};

} // namespace corvane
