#pragma once

#include "base/logarea.h"

#include <QString>

#include <functional>

namespace corvane {

// How the engine hands a line to its owner: the area it belongs to and the bare message. The
// owner decides where it goes; the area's tag names the part of the engine that wrote it.
using EngineLog = std::function<void(const LogArea &area, const QString &message)>;

} // namespace corvane
