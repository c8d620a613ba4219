/*
 * Turns a ping status into a fixed lower-case word and holds no state.
 */
#include "app/presentation/pingstatus.h"

namespace corvane {

QString pingStatusName(PingStatus status)
{
    switch (status) {
    case PingStatus::checking:
        return QStringLiteral("checking");
    case PingStatus::ok:
        return QStringLiteral("ok");
    case PingStatus::fail:
        return QStringLiteral("fail");
    case PingStatus::unknown:
        break;
    }
    // Also reached by values outside the enum.
    return QStringLiteral("unknown");
}

} // namespace corvane
