#pragma once

#include "base/errorinfo.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Called with every failure of a task started by fireAndForget that nobody else caught.
// The crash reporting setup installs the real handler; until then failures only reach stderr.
using UncaughtErrorHandler = std::function<void(const ErrorInfo &, const StackTrace &)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtAsyncError(const ErrorInfo &error, const StackTrace &stack);

namespace detail {
QCoro::Task<> guard(QCoro::Task<> task);
}

// Starts `task` and does not wait for it. QCoro would drop an exception of a task that nobody
// awaits, so every detached start goes through here and failures reach the uncaught handler.
template<class T>
void fireAndForget(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        detail::guard(std::move(task));
    } else {
        detail::guard([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)));
    }
}

// Suspends for `ms` milliseconds on the event loop.
inline QCoro::Task<> delay(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

namespace detail {

// Woken by whichever comes first: the task's end or the timer.
class Waker : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

template<class T>
struct Race
{
    Waker waker;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<class T, class R>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Race<R>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            race->value.emplace(true);
        } else {
            race->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done = true;
    Q_EMIT race->waker.fired();
}

template<class T>
QCoro::Task<> waitAtMost(std::shared_ptr<Race<T>> race, std::chrono::milliseconds ms)
{
    if (race->done)
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &race->waker, &Waker::fired);
    timer.start(ms);
    co_await qCoro(&race->waker, &Waker::fired);
}

} // namespace detail

// Runs `task` for at most `ms`. Gives its result, or nullopt when the time ran out first; a
// failure of the task within the time is rethrown. The task keeps running after a time-out and
// its late result is dropped.
template<class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds ms)
{
    auto race = std::make_shared<detail::Race<T>>();
    QCoro::Task<> runner = detail::runInto<T, T>(std::move(task), race);
    co_await detail::waitAtMost<T>(race, ms);
    if (!race->done)
        co_return std::nullopt;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for a task without a result: true when it finished within `ms`.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds ms)
{
    auto race = std::make_shared<detail::Race<bool>>();
    QCoro::Task<> runner = detail::runInto<void, bool>(std::move(task), race);
    co_await detail::waitAtMost<bool>(race, ms);
    if (!race->done)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}

// A point in time that work can check against ("N ms from now").
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds in)
        : end_(std::chrono::steady_clock::now() + in)
    {
    }
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }
    std::chrono::milliseconds remaining() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }

private:
    std::chrono::steady_clock::time_point end_;
};

} // namespace corvane

namespace corvane {

// Something that happens once and that several places can wait for, before or after it happened.
class OnceEvent : public QObject
{
    Q_OBJECT
public:
    bool hasFired() const { return fired_; }
    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        Q_EMIT fired();
    }
    QCoro::Task<> wait()
    {
        if (fired_)
            co_return;
        QPointer<OnceEvent> self(this);
        co_await qCoro(this, &OnceEvent::fired);
    }

Q_SIGNALS:
    void fired();

private:
    bool fired_ = false;
};

} // namespace corvane
