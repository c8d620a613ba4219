#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace corvane {

// Waits, on the event loop, for the first of several signals, with an optional time limit.
// Connect the signals with on(), then co_await wait() once. Lives in the waiting coroutine's
// frame, so a sender that dies early only drops its connection.
class SignalWait : public QObject
{
    Q_OBJECT

public:
    template <class Sender, class Signal> void on(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this] { fire(); });
    }

    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        Q_EMIT woken();
    }
    bool hasFired() const { return fired_; }

    // True when a signal came, false when the time ran out first.
    QCoro::Task<bool> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

Q_SIGNALS:
    void woken();

private:
    bool fired_ = false;
};

} // namespace corvane
