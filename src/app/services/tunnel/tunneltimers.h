#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

// Arms the timers of the tunnel service: the busy fall-backs and the connection-time ticker.
// The default runs them on QTimer; tests pass a subclass that records what was armed and fires
// it by hand, so they can drive a 60 s fall-back without waiting for it.
class TunnelTimers
{
public:
    virtual ~TunnelTimers() = default;

    // Calls `fire` once after `interval`, or every `interval` when `repeat`, until the returned
    // handle is destroyed.
    virtual std::unique_ptr<QObject> start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire);
};

} // namespace corvane
