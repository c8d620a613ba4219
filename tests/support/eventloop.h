#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

#include <functional>

namespace corvane::test {

// Runs the event loop until `done` is true or `limitMs` passed; gives the final `done()`.
// The limit only keeps a broken test from hanging; no test asserts on time.
bool spinUntil(const std::function<bool()> &done, int limitMs = 20000);

// Runs the event loop for about `ms` milliseconds.
void spinFor(int ms);

namespace detail {
template<class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> *value,
                       std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value->emplace(true);
        } else {
            value->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Waits for a task on a nested event loop and gives its result, rethrowing its failure
// (QCoro::waitFor would hang on a task that throws).
template<class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner = detail::runToEnd<T>(std::move(task), &value, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace corvane::test
