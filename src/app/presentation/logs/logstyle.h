#pragma once

#include "app/services/logging/applogbuffer.h"

#include <QColor>

namespace corvane {

// The colour each level is shown in, on its chip and in its rows.
QColor logLevelColor(AppLogLevel level);

} // namespace corvane
