/*
 * Maps each log level to a fixed colour and holds no state.
 */
#include "app/presentation/logs/logstyle.h"

namespace corvane {

QColor logLevelColor(AppLogLevel level)
{
    switch (level) {
    case AppLogLevel::error:
        return QColor(0xF0, 0x61, 0x6D);
    case AppLogLevel::warning:
        return QColor(0xE3, 0xA6, 0x3A);
    case AppLogLevel::info:
        return QColor(0xB8, 0xBB, 0xCC);
    case AppLogLevel::debug:
        return QColor(0x7C, 0x7F, 0x90);
    }
    // A value outside the enum gives an invalid QColor.
    return {};
}

} // namespace corvane
