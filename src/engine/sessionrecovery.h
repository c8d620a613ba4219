#pragma once

#include "engine/enginelog.h"
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// Undoes what an earlier session left on the machine, as its session record and DNS backup tell:
// our own cores stopped (matched by pid, start time and executable, never by name), the DNS of
// every overridden service put back, and the record removed once nothing is left.
class SessionRecovery
{
public:
    using LogCallback = EngineLog;

    // True when nothing of an earlier session is left. Without the administrator password a
    // root sing-box and the DNS stay as they are (and in the record) for the next attempt.
    static QCoro::Task<bool> run(LogCallback log, std::optional<QString> password, std::chrono::milliseconds stopWait);
};

} // namespace corvane
