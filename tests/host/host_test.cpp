#include "app/core/viewcontroller.h"
#include "channels/methodchannel.h"
#include "host/appdelegate.h"
#include "host/generatedpluginregistrant.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"
#include "support/eventloop.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::host;

TEST(MainWindowFrame, IsCentredInTheAvailableArea)
{
    struct Case
    {
        QRectF available;
        QRectF frame;
    };
    const Case cases[] = {
        {QRectF(0, 25, 1440, 875), QRectF(480, 52.5, 480, 820)},
        {QRectF(0, 0, 1280, 1024), QRectF(400, 102, 480, 820)},
        {QRectF(1920, 0, 1920, 1080), QRectF(2640, 130, 480, 820)},
        {QRectF(), QRectF(0, 0, 480, 820)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWindow::centredFrame(c.available), c.frame);
}

namespace {

// One window with its delegate and a stand-in for the library's end of the handshake.
class HandshakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.awakeFromNib();
        quitObserved = false;
        QObject::connect(&app, &HostApplication::terminated, [this] { quitObserved = true; });
    }

    // Answers "prepareForShutdown" after `delayMs`, or never when negative.
    void answerAfter(int delayMs)
    {
        MethodChannel(QStringLiteral("corvane/lifecycle"), window.viewController()->messenger())
            .setMethodCallHandler([this, delayMs](const MethodCall &call, const MethodResult &result) {
                if (call.method == QLatin1String("prepareForShutdown"))
                    ++calls;
                if (delayMs >= 0)
                    QTimer::singleShot(delayMs, [result] { result.success(true); });
            });
    }

    AppDelegate delegate;
    HostApplication app{&delegate};
    MainWindow window;
    int calls = 0;
    bool quitObserved = false;
};

} // namespace

TEST_F(HandshakeTest, WindowIsFixedAtItsSizeAndRegistersTheResourcePlugin)
{
    EXPECT_EQ(window.title(), QStringLiteral("Corvane VPS"));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.viewController()->registry()->registrationOrder(),
              QStringList{QStringLiteral("CorvaneTunnelDesktopPlugin")});
    EXPECT_EQ(delegate.viewController, window.viewController());
    EXPECT_TRUE(window.viewController()->messenger()->hasHandler(QStringLiteral("corvane/desktop")));
}

TEST_F(HandshakeTest, QuitWaitsForTheLibraryAndAsksOnlyOnce)
{
    answerAfter(200);
    app.terminate();
    app.terminate(); // pressed twice: the second only waits for the first
    EXPECT_TRUE(delegate.shutdownInFlight);
    ASSERT_TRUE(test::spinUntil([this] { return quitObserved; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(delegate.shutdownInFlight);
}

TEST_F(HandshakeTest, ClosingTheWindowStartsTheSameHandshake)
{
    answerAfter(0);
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted()) << "the window stays until the library has answered";
    ASSERT_TRUE(test::spinUntil([this] { return quitObserved; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(HandshakeTest, AnErrorOrMissingHandlerCountsAsAnAnswer)
{
    // No handler on the channel at all: the not-implemented answer ends the wait at once.
    app.terminate();
    ASSERT_TRUE(test::spinUntil([this] { return quitObserved; }, 5000));
}

TEST(HandshakeWithoutView, QuitsAtOnce)
{
    AppDelegate delegate;
    EXPECT_EQ(delegate.applicationShouldTerminate(), HostApplication::TerminateReply::terminateNow);
    EXPECT_FALSE(delegate.shutdownInFlight);
}
