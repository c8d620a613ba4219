/*
 * Checks the coroutine helpers: timeouts, detached tasks, a one-time event and background work.
 * Short delays stand in for real work, and the tests drive the event loop with await or spinUntil,
 * since a delayed coroutine resumes only while the loop runs.
 */
#include "base/async.h"
#include "app/data/backgroundwork.h"
#include "support/eventloop.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::await;

namespace {

QCoro::Task<int> answerAfter(std::chrono::milliseconds ms, int value)
{
    co_await delay(ms);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds ms)
{
    co_await delay(ms);
    throw std::runtime_error("failed");
}

} // namespace

TEST(WithTimeout, GivesTheResultInTimeOrNothingAfter)
{
    // The gaps between delay and limit are wide, 0 against 5000 ms and 3000 against 20 ms, so a
    // slow machine does not flip the outcome.
    EXPECT_EQ(await(withTimeout(answerAfter(0ms, 7), 5000ms)), std::optional<int>(7));
    EXPECT_EQ(await(withTimeout(answerAfter(3000ms, 7), 20ms)), std::nullopt);
    EXPECT_THROW(await(withTimeout(failAfter(0ms), 5000ms)), std::runtime_error);
}

TEST(WithTimeout, LateResultOfATimedOutTaskIsDropped)
{
    bool finished = false;
    // The capture lives in the lambda object, not in the coroutine, so `slow` must exist until the
    // task has ended.
    auto slow = [&finished]() -> QCoro::Task<> {
        co_await delay(50ms);
        finished = true;
    };
    EXPECT_FALSE(await(withTimeout(slow(), 1ms)));
    // The timeout ends the waiting, not the task. This wait also keeps `finished` alive until the
    // coroutine has written to it.
    ASSERT_TRUE(test::spinUntil([&] { return finished; })) << "the task runs on to its end";
}

TEST(FireAndForget, FailuresReachTheUncaughtHandler)
{
    QString seen;
    setUncaughtErrorHandler([&seen](const ErrorInfo &error, const StackTrace &) { seen = error.text; });
    fireAndForget(failAfter(0ms));
    ASSERT_TRUE(test::spinUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringLiteral("failed"));
    // The handler refers to the local `seen`, so it is removed before the test returns.
    setUncaughtErrorHandler({});
}

TEST(OnceEventTest, WaitersBeforeAndAfterTheEventAllResume)
{
    OnceEvent event;
    int resumed = 0;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await event.wait();
        ++resumed;
    };
    fireAndForget(waiter());
    fireAndForget(waiter());
    EXPECT_EQ(resumed, 0);
    event.fire();
    ASSERT_TRUE(test::spinUntil([&] { return resumed == 2; }));
    // Once the event has fired, wait() no longer suspends: this waiter runs to its end inside the
    // call, and no spin is needed.
    fireAndForget(waiter());
    EXPECT_EQ(resumed, 3);
}

TEST(BackgroundWork, ATakenResultBelongsToTheCallerAlone)
{
    // Awaiting a future directly leaves a copy in it until the event loop deletes the watcher;
    // a large catalogue would then be freed later, on the UI thread, at a moment nobody chose.
    std::weak_ptr<int> watched;
    {
        const std::shared_ptr<int> value
            = await(BackgroundWork::result([] { return std::make_shared<int>(7); }));
        watched = value;
        EXPECT_EQ(*value, 7);
    }
    EXPECT_TRUE(watched.expired()) << "nothing else holds the result once the caller drops it";

    EXPECT_THROW(await(BackgroundWork::result([]() -> int { throw std::runtime_error("failed"); })), std::runtime_error);
}
