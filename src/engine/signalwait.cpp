/*
 * Suspends until woken(), which both fire() and the timer emit; fired_ tells them apart, and a
 * signal that came before the wait returns at once.
 */
#include "engine/signalwait.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace corvane {

QCoro::Task<bool> SignalWait::wait(std::optional<std::chrono::milliseconds> timeout)
{
    if (fired_)
        co_return true;
    QTimer timer;
    if (timeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, &SignalWait::woken);
        timer.start(*timeout);
    }
    co_await qCoro(this, &SignalWait::woken);
    co_return fired_;
}

} // namespace corvane
