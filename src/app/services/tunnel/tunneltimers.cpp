/*
 * Runs the tunnel's timers on QTimer and returns each as its own handle.
 */
#include "app/services/tunnel/tunneltimers.h"

#include <QTimer>

namespace corvane {

std::unique_ptr<QObject> TunnelTimers::start(
    std::chrono::milliseconds interval, bool repeat, std::function<void()> fire)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(!repeat);
    // Destroying the returned timer also ends this connection.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
    timer->start(interval);
    return timer;
}

} // namespace corvane
