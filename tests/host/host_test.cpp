/*
 * Checks window placement, the shutdown handshake, disposal order and display-loss detection
 * inside the test process. In the fixture's tests the test code takes the library's place on the
 * lifecycle channel: a quit request travels from the application through its delegate to that
 * handler, and the answer leads to the terminated signal. The answer comes from a timer, so these
 * tests spin the event loop before they look at the outcome. The remaining tests need no window.
 */
#include "base/serviceregistry.h"
#include "app/startup/viewcontroller.h"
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
    // Each origin is the area's corner plus half the spare room: 0 + (1440 - 480) / 2 = 480 and 25
    // + (875 - 820) / 2 = 52.5, with the half pixel kept. The third area starts at x = 1920, so
    // 1920 + 720 = 2640. An empty area would give (-240, -410) by that sum; the frame must stay at
    // the origin instead.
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
        // The channel object is a temporary, so the tests rely on the handler staying with the
        // messenger once it is gone.
        MethodChannel(QStringLiteral("corvane/lifecycle"), window.viewController()->messenger())
            .setMethodCallHandler([this, delayMs](const MethodCall &call, const MethodResult &result) {
                if (call.method == QLatin1String("prepareForShutdown"))
                    ++calls;
                // The lambda holds its own copy of result, which is used after the handler has
                // returned. Even a delay of 0 goes through the event loop, so the answer never
                // arrives inside the call itself.
                if (delayMs >= 0)
                    QTimer::singleShot(delayMs, [result] { result.success(true); });
            });
    }

    // Declaration order matters: app takes the delegate's address, and destruction runs backwards,
    // so the window goes first and the delegate outlives app.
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
    // Nothing has run the event loop since answerAfter(200), so the first request is certainly
    // still open here.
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
    // A QCloseEvent starts out accepted, so false means that the window refused it. sendEvent()
    // delivers synchronously, which is why the flag can be read at once.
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

namespace {

// Services that note when they go, and which of the others still exist then.
struct Gone
{
    QStringList order;
};
// N only makes each instantiation a separate type, since the registry tells services apart by
// type.
template<int N>
struct Noted
{
    Noted(std::shared_ptr<Gone> gone, const char *name)
        : gone(std::move(gone))
        , name(name)
    {
    }
    ~Noted() { gone->order << QString::fromLatin1(name); }
    std::shared_ptr<Gone> gone;
    const char *name;
};

} // namespace

TEST(ServiceRegistryDisposal, GoesLastMadeFirstAndLeavesNothingRegistered)
{
    ServiceRegistry &r = ServiceRegistry::instance();
    r.resetForTests();
    auto gone = std::make_shared<Gone>();
    // Registered in one order, made in another: the eager one first, then as looked up.
    r.registerLazySingleton<Noted<1>>([gone] { return std::make_shared<Noted<1>>(gone, "lazy, looked up last"); });
    r.registerSingleton<Noted<2>>(std::make_shared<Noted<2>>(gone, "eager"));
    r.registerLazySingleton<Noted<3>>([gone] { return std::make_shared<Noted<3>>(gone, "lazy, looked up first"); });
    r.registerLazySingleton<Noted<4>>([gone] { return std::make_shared<Noted<4>>(gone, "never looked up"); });
    r.get<Noted<3>>();
    r.get<Noted<1>>();

    // Creation order was 2, 3, 1, so disposal must run 1, 3, 2. The results of get() were dropped,
    // leaving no reference in the test that could delay a destructor. Number 4 was never made and
    // leaves no note, yet its registration must go too.
    r.disposeAll();

    EXPECT_EQ(gone->order,
        (QStringList { QStringLiteral("lazy, looked up last"), QStringLiteral("lazy, looked up first"),
            QStringLiteral("eager") }));
    EXPECT_FALSE(r.isRegistered<Noted<1>>());
    EXPECT_FALSE(r.isRegistered<Noted<4>>());
}

TEST(DisplayLoss, IsToldByWhatTheDisplayPlatformsSayBeforeTheyEnd)
{
    struct Case
    {
        const char *message;
        bool lost;
    };
    // The BadWindow line is an ordinary protocol error on a connection that still works, so
    // mentioning XCB or an error is not enough to count as a loss.
    const Case cases[] = {
        {"The X11 connection broke (error 1). Did the X11 server die?", true},
        {"The X11 connection broke: I/O error (code 1)", true},
        {"The Wayland connection broke. Did the Wayland compositor die?", true},
        {"host: quit requested", false},
        {"QXcbConnection: XCB error: 3 (BadWindow)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostApplication::isDisplayLossMessage(QString::fromLatin1(c.message)), c.lost) << c.message;
}
