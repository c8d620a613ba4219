#pragma once

#include <QString>

namespace corvane {

// Whether a server answered the last ping check. The delay itself is not kept.
enum class PingStatus { unknown, checking, ok, fail };

// "unknown", "checking", "ok", "fail": how QML sees a status.
QString pingStatusName(PingStatus status);

} // namespace corvane
