#pragma once

#include "engine/enginelog.h"
#include "engine/processtable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QObject;
class QProcess;

namespace corvane {

// The connection core: "xray run -c config.json" as a local SOCKS proxy, its output relayed to
// the log, and the wait for its SOCKS port.
class XrayCore
{
public:
    using LogCallback = EngineLog;

    // `owner` is the parent of the child process.
    XrayCore(QObject *owner, LogCallback log);

    // Writes the configuration and starts the core; does nothing when it already runs or the
    // resources are unknown. Raises when the file cannot be written or the core cannot start.
    QCoro::Task<> run(nlohmann::ordered_json config);
    // True once 127.0.0.1:`port` answers; false when `limit` passed or the core is gone.
    QCoro::Task<bool> waitForSocks(int port, std::chrono::milliseconds limit);
    // The termination signal; the exit is not awaited.
    void stop();

    bool isRunning() const { return process_ != nullptr; }
    // Who the running core is, for the session record.
    std::optional<ProcessIdentity> identity() const;
    QProcess *process() const { return process_; }

private:
    void log(const LogArea &area, const QString &message) const;

    QObject *owner_;
    LogCallback log_;
    QProcess *process_ = nullptr;
};

} // namespace corvane
