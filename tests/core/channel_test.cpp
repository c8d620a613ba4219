/*
 * Checks calls made through a named method channel, from the arguments sent to the reply or
 * exception the caller gets. Each test has its own messenger, installed as the default while the
 * test runs, and a handler set on a channel answers calls made under that channel's name. Calls
 * and replies travel through the event loop, so a test has to await the task or spin the loop
 * before it looks at the outcome.
 */
#include "channels/methodchannel.h"
#include "support/eventloop.h"
#include "tunnel/tunnelclient.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::await;

namespace {

class ChannelTest : public ::testing::Test
{
protected:
    void SetUp() override { BinaryMessenger::setDefaultMessenger(&messenger); }
    // The default is a plain pointer to a fixture member, so it is cleared before that member is
    // destroyed.
    void TearDown() override { BinaryMessenger::setDefaultMessenger(nullptr); }
    BinaryMessenger messenger;
};

} // namespace

TEST_F(ChannelTest, ArgumentsAndRepliesCrossAsCopies)
{
    // Names no messenger, so the channel falls back on the default one from SetUp.
    const MethodChannel channel(QStringLiteral("test/echo"));
    channel.setMethodCallHandler([](const MethodCall &call, const MethodResult &result) {
        QVariantMap reply = call.arguments.toMap();
        reply.insert(QStringLiteral("method"), call.method);
        result.success(reply);
    });
    const QVariantMap args{{QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}}};
    const QVariantMap reply = await(channel.invokeMethod(QStringLiteral("echo"), args)).toMap();
    EXPECT_EQ(reply.value(QStringLiteral("method")).toString(), QStringLiteral("echo"));
    EXPECT_EQ(reply.value(QStringLiteral("list")).toList(), (QVariantList{1, QStringLiteral("a")}));
}

TEST_F(ChannelTest, HandlerAndReplyRunLaterOnTheEventLoop)
{
    bool handlerRan = false;
    bool replyDelivered = false;
    bool replyInsideHandler = false;
    const MethodChannel channel(QStringLiteral("test/order"), &messenger);
    channel.setMethodCallHandler([&](const MethodCall &, const MethodResult &result) {
        handlerRan = true;
        result.success(1);
        // Keeps what `replyDelivered` was right after success() returned; true would mean the
        // reply had reached the caller from within the handler.
        replyInsideHandler = replyDelivered;
    });
    channel.invokeMethod(QStringLiteral("x"), QVariant(), [&](const MethodOutcome &) { replyDelivered = true; });
    EXPECT_FALSE(handlerRan) << "the handler must not run inside the call";
    // The wait also keeps the captured locals alive until both callbacks have used them.
    ASSERT_TRUE(test::spinUntil([&] { return replyDelivered; }));
    EXPECT_TRUE(handlerRan);
    EXPECT_FALSE(replyInsideHandler) << "the reply must not arrive inside the handler";
}

TEST_F(ChannelTest, MissingHandlerGivesMissingPluginFailure)
{
    const MethodChannel channel(QStringLiteral("nobody/home"));
    try {
        await(channel.invokeMethod(QStringLiteral("ping")));
        FAIL() << "expected MissingPluginException";
    } catch (const MissingPluginException &e) {
        EXPECT_STREQ(e.what(), "MissingPluginException(No implementation found for method ping on channel nobody/home)");
    }
}

TEST_F(ChannelTest, ErrorAndNotImplementedAnswers)
{
    const MethodChannel channel(QStringLiteral("test/answers"));
    channel.setMethodCallHandler([](const MethodCall &call, const MethodResult &result) {
        if (call.method == QLatin1String("fail"))
            result.error(QStringLiteral("E_FAIL"), QStringLiteral("it broke"), QVariantMap{{QStringLiteral("n"), 2}});
        else
            result.notImplemented();
        // Runs after either branch as a second answer. If it replaced the first one, the calls
        // below would return this string instead of throwing.
        result.success(QStringLiteral("ignored: one answer per call"));
    });
    try {
        await(channel.invokeMethod(QStringLiteral("fail")));
        FAIL() << "expected PlatformException";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code, QStringLiteral("E_FAIL"));
        EXPECT_EQ(e.message, QStringLiteral("it broke"));
        EXPECT_EQ(e.details.toMap().value(QStringLiteral("n")).toInt(), 2);
    }
    EXPECT_THROW(await(channel.invokeMethod(QStringLiteral("other"))), MissingPluginException);
}

TEST_F(ChannelTest, AsyncHandlerMapsFailuresToAnswers)
{
    const MethodChannel channel(QStringLiteral("test/async"));
    // The call is taken by value, so it is stored in the coroutine frame and does not depend on
    // the sender's object.
    channel.setAsyncMethodCallHandler([](MethodCall call) -> QCoro::Task<QVariant> {
        if (call.method == QLatin1String("platform"))
            throw PlatformException(QStringLiteral("P"), QStringLiteral("m"));
        if (call.method == QLatin1String("missing"))
            throw MissingPluginException(QStringLiteral("nope"));
        if (call.method == QLatin1String("other"))
            throw std::runtime_error("boom");
        co_return call.arguments.toInt() + 1;
    });
    EXPECT_EQ(await(channel.invokeMethod(QStringLiteral("inc"), 41)).toInt(), 42);
    EXPECT_THROW(await(channel.invokeMethod(QStringLiteral("platform"))), PlatformException);
    EXPECT_THROW(await(channel.invokeMethod(QStringLiteral("missing"))), MissingPluginException);
    // An ordinary C++ exception has no channel form of its own; it reaches the caller as a
    // PlatformException with the what() text as its message.
    try {
        await(channel.invokeMethod(QStringLiteral("other")));
        FAIL();
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.message, QStringLiteral("boom"));
    }
}

TEST_F(ChannelTest, JournalClearAnswersFalseUnlessTheNativeSideSaysTrue)
{
    // Has to come before the handler is set: a plain channel call would throw
    // MissingPluginException here, but clearJournal turns that into false.
    EXPECT_FALSE(await(TunnelClient::clearJournal())) << "no handler";

    const MethodChannel vpn(QStringLiteral("corvane/vpn"));
    // The handler captures both variables by reference, so changing them between calls switches
    // the answer without setting a new handler.
    QVariant answer;
    bool fail = false;
    vpn.setMethodCallHandler([&](const MethodCall &, const MethodResult &result) {
        if (fail)
            result.error(QStringLiteral("E"));
        else
            result.success(answer);
    });
    EXPECT_FALSE(await(TunnelClient::clearJournal())) << "empty answer";
    answer = true;
    EXPECT_TRUE(await(TunnelClient::clearJournal()));
    fail = true;
    EXPECT_FALSE(await(TunnelClient::clearJournal())) << "error answer";
    fail = false;
    answer = QStringLiteral("yes");
    // A wrong type is not read as true or false. It throws, unlike a missing handler, an empty
    // answer or an error answer, which give false.
    EXPECT_THROW(await(TunnelClient::clearJournal()), std::runtime_error) << "not a boolean";
}
