#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace corvane {

// Runs plain work on Qt's global thread pool and hands its result back as a future that the UI
// thread can co_await (QCoroFuture). The work must not log, touch QObjects or any other shared
// state: it takes its inputs by value and gives back plain values. Its exception, if any, is
// raised where the future is awaited.
class BackgroundWork
{
public:
    template <class Work> static QFuture<std::invoke_result_t<Work>> run(Work work)
    {
        return run(*QThreadPool::globalInstance(), std::move(work));
    }

    // On a pool of one's own; a pool of one thread runs the work in the order it was given.
    template <class Work> static QFuture<std::invoke_result_t<Work>> run(QThreadPool &pool, Work work)
    {
        using Result = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        pool.start([promise, work]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    work();
                else
                    promise->addResult(work());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Runs the work and gives its result once done, taken out of the future (see take()).
    template <class Work> static QCoro::Task<std::invoke_result_t<Work>> result(Work work)
    {
        return take(run(std::move(work)));
    }
    template <class Work> static QCoro::Task<std::invoke_result_t<Work>> result(QThreadPool &pool, Work work)
    {
        return take(run(pool, std::move(work)));
    }

    // Waits for the work and moves its result out of the future. Awaiting the future itself
    // would copy the result and leave the future's own copy to the watcher, which the event
    // loop deletes some time later: a large catalogue would then be freed at a moment nobody
    // chose, on the UI thread, while a worker builds the next one.
    template <class Result> static QCoro::Task<Result> take(QFuture<Result> future)
    {
        // Rethrows the work's exception. A named future: g++ 12 destroys temporaries of a
        // co_await expression twice.
        QFuture<void> finished(future);
        co_await finished;
        co_return future.takeResult();
    }
};

} // namespace corvane
