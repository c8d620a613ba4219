#pragma once

#include "engine/corechild.h"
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
// the log, the wait for its SOCKS port, and its end when nobody asked for it.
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
    // The termination signal; the exit is neither awaited nor reported.
    void stop();
    // Called when the core ends without stop() first.
    void onUnexpectedExit(CoreChild::ExitCallback callback) { core_.onUnexpectedExit(std::move(callback)); }

    bool isRunning() const { return core_.isRunning(); }
    // Who the running core is, for the session record.
    std::optional<ProcessIdentity> identity() const { return core_.identity(); }
    QProcess *process() const { return core_.process(); }

private:
    CoreChild core_;
};

} // namespace corvane
