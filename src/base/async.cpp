/*
 * Routes exceptions of detached tasks to one process-wide handler: guard() awaits the task,
 * catches whatever it throws and reports it, and without a handler the error goes to the critical
 * log.
 */
#include "base/async.h"

#include <QDebug>

namespace corvane {

namespace {
UncaughtErrorHandler &handlerSlot()
{
    static UncaughtErrorHandler handler;
    return handler;
}
} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    handlerSlot() = std::move(handler);
}

void reportUncaughtAsyncError(const ErrorInfo &error, const StackTrace &stack)
{
    if (handlerSlot())
        handlerSlot()(error, stack);
    else
        qCritical().noquote() << "Uncaught zone error:" << error.type << error.text;
}

namespace detail {

QCoro::Task<> guard(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Has to run inside the catch block, while there is still a current exception to read.
        reportUncaughtAsyncError(ErrorInfo::fromCurrentException(), StackTrace::current());
    }
}

} // namespace detail

} // namespace corvane
