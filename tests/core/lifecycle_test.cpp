/*
 * Checks how the lifecycle service answers calls on its channel, the text it gives to application
 * states, and how the navigator hands dialog results back. The lifecycle tests initialize a
 * service and call it through the fixture's messenger, then read much of the outcome from the
 * shared log buffer, which is why that is emptied around each test. For dialogs, showModal emits a
 * request with an id, and completeModal with the same id ends the waiting task.
 */
#include "app/services/lifecycle/applifecycleservice.h"
#include "app/services/logging/applogbuffer.h"
#include "app/services/navigation/appnavigator.h"
#include "support/eventloop.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::await;

namespace {

class LifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be in place before a test calls initialize(), which registers the service's
        // handler on the default messenger.
        BinaryMessenger::setDefaultMessenger(&messenger);
        AppLogBuffer::instance().resetForTests();
    }
    void TearDown() override
    {
        BinaryMessenger::setDefaultMessenger(nullptr);
        AppLogBuffer::instance().resetForTests();
    }

    // Counts exact matches. The buffer strips a leading [tag] when it stores a line, so `message`
    // is given without one.
    int count(const QString &message) const
    {
        int n = 0;
        for (const AppLogEntry &e : AppLogBuffer::instance().snapshot())
            n += e.message == message ? 1 : 0;
        return n;
    }

    QVariant call(const QString &method)
    {
        // The temporary channel lives until the end of the full expression, so it outlasts the
        // wait for the reply.
        return await(MethodChannel(AppLifecycleService::channelName).invokeMethod(method));
    }

    BinaryMessenger messenger;
};

} // namespace

TEST_F(LifecycleTest, InitializeTwiceInstallsOnce)
{
    AppLifecycleService service;
    service.initialize();
    service.initialize();
    EXPECT_TRUE(service.isInitialized());
    EXPECT_EQ(count(QStringLiteral("Initializing AppLifecycleService")), 1);
    EXPECT_TRUE(messenger.hasHandler(AppLifecycleService::channelName));
}

TEST_F(LifecycleTest, OtherMethodsGetANullReplyAndChangeNothing)
{
    AppLifecycleService service;
    service.initialize();
    const QVariant reply = call(QStringLiteral("somethingElse"));
    // An invalid QVariant is the null reply. The method is answered, so no MissingPluginException
    // is thrown.
    EXPECT_FALSE(reply.isValid());
    EXPECT_FALSE(service.isShutdownInProgress());
}

TEST_F(LifecycleTest, ShutdownRunsOnceAndAnswersTrueEachTime)
{
    AppLifecycleService service;
    service.initialize();
    EXPECT_EQ(call(QStringLiteral("prepareForShutdown")), QVariant(true));
    EXPECT_TRUE(service.isShutdownInProgress());
    EXPECT_EQ(call(QStringLiteral("prepareForShutdown")), QVariant(true));
    // Both calls log their arrival, hence 2. The "already in progress" line comes from the second
    // call, and the cleanup step is reached once.
    EXPECT_EQ(count(QStringLiteral("Native prepareForShutdown received")), 2);
    EXPECT_EQ(count(QStringLiteral("Shutdown already in progress (reason=native)")), 1);
    EXPECT_EQ(count(QStringLiteral("TunnelService or VpnBloc not registered, skipping cleanup")), 1);
}

TEST(LifecycleState, TextForms)
{
    // Active and Suspended appear under other names, resumed and paused; the other two states keep
    // theirs.
    EXPECT_EQ(AppLifecycleService::stateText(Qt::ApplicationActive), QStringLiteral("AppLifecycleState.resumed"));
    EXPECT_EQ(AppLifecycleService::stateText(Qt::ApplicationInactive), QStringLiteral("AppLifecycleState.inactive"));
    EXPECT_EQ(AppLifecycleService::stateText(Qt::ApplicationHidden), QStringLiteral("AppLifecycleState.hidden"));
    EXPECT_EQ(AppLifecycleService::stateText(Qt::ApplicationSuspended), QStringLiteral("AppLifecycleState.paused"));
}

TEST(AppNavigatorTest, ModalWithoutARootCompletesAtOnceWithNothing)
{
    AppNavigator navigator;
    // Nothing is attached that could answer, so the task has to end by itself or the await would
    // never finish.
    EXPECT_FALSE(await(navigator.showModal(QUrl(QStringLiteral("qrc:/nowhere.qml")))).isValid());
}

TEST(AppNavigatorTest, ModalCompletesWithTheDialogsResult)
{
    AppNavigator navigator;
    navigator.setAttached(true);
    // The slot answers while showModal is still emitting, before the caller waits on the task, so
    // the result has to be kept until it is awaited.
    QObject::connect(&navigator, &AppNavigator::modalRequested, &navigator,
                     [&navigator](int id, const QUrl &, const QVariantMap &props) {
                         navigator.completeModal(id, props.value(QStringLiteral("answer")));
                     });
    const QVariant result = await(navigator.showModal(QUrl(QStringLiteral("qrc:/dialog.qml")),
                                                       QVariantMap{{QStringLiteral("answer"), QStringLiteral("pw")}}));
    EXPECT_EQ(result.toString(), QStringLiteral("pw"));
    EXPECT_EQ(navigator.openModalCount(), 0);
}

// Two dialogs answered back to back, before either waiting caller has resumed: each caller gets
// its own answer (this used to wake a finished waiter a second time and crash).
TEST(AppNavigatorTest, TwoDialogsAnsweredTogetherEachGetTheirOwnResult)
{
    AppNavigator navigator;
    navigator.setAttached(true);
    QList<int> ids;
    QObject::connect(&navigator, &AppNavigator::modalRequested, &navigator,
                     [&ids](int id, const QUrl &, const QVariantMap &) { ids.append(id); });
    auto first = navigator.showModal(QUrl(QStringLiteral("qrc:/a.qml")));
    auto second = navigator.showModal(QUrl(QStringLiteral("qrc:/b.qml")));
    // Both requests are emitted inside showModal, so the ids are known without a turn of the event
    // loop.
    ASSERT_EQ(ids.size(), 2);
    // Answered in reverse order, so a navigator that went by order instead of id would swap the
    // two results.
    navigator.completeModal(ids[1], QStringLiteral("second"));
    navigator.completeModal(ids[0], QStringLiteral("first"));
    EXPECT_EQ(await(std::move(first)).toString(), QStringLiteral("first"));
    EXPECT_EQ(await(std::move(second)).toString(), QStringLiteral("second"));
    EXPECT_EQ(navigator.openModalCount(), 0);
}
