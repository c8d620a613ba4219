// The shared pieces and the parts of the home screens, loaded into a real window.

#include "hometestsupport.h"

#include "app/presentation/views/vpnconnectionview.h"
#include "support/eventloop.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

TEST(KeyField, TheApplyButtonWantsMoreThanWhiteSpace)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\n"
                         "PlainKeyField { width: 440; height: 60; submitAction: true }\n"),
        nullptr);
    QQuickItem *field = scene.root();
    QQuickItem *button = scene.find("applyButton");
    ASSERT_NE(button, nullptr);
    // The field's type is defined in QML and has no C++ signal to point to, so the signal is named
    // by text.
    QSignalSpy submitted(field, SIGNAL(submitted()));

    struct Case
    {
        const char *text;
        bool enabled;
    };
    // Spaces around a key do not disable the button; only text that is nothing but white space
    // does. The spy is cleared after each case, so the count is that of one click: 1 when enabled,
    // 0 when not.
    for (const Case &c :
        { Case { "", false }, Case { "   \t ", false }, Case { " vless://x ", true }, Case { "a", true } }) {
        field->setProperty("text", QString::fromUtf8(c.text));
        EXPECT_EQ(button->isEnabled(), c.enabled) << '"' << c.text << '"';
        scene.click(button);
        EXPECT_EQ(submitted.count(), c.enabled ? 1 : 0) << '"' << c.text << '"';
        submitted.clear();
    }
}

TEST(KeyField, EnterSubmitsWhateverTheTextAndEditsAreReported)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\n"
                         "PlainKeyField { width: 440; height: 60; submitAction: true }\n"),
        nullptr);
    QQuickItem *field = scene.root();
    QQuickItem *input = scene.find("keyInput");
    ASSERT_NE(input, nullptr);
    QSignalSpy submitted(field, SIGNAL(submitted()));
    QSignalSpy edited(field, SIGNAL(edited(QString)));

    // Key events go to the item with focus, so without this the Return key would not reach the
    // input. The text is still empty here, which the button would refuse but Enter does not.
    input->forceActiveFocus();
    QTest::keyClick(&scene.view, Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1);

    scene.type("ab");
    // One signal for each key typed, and each carries the whole text so far, not just the new
    // letter.
    ASSERT_EQ(edited.count(), 2);
    EXPECT_EQ(edited.last().first().toString(), QStringLiteral("ab"));
}

TEST(KeyField, WithoutASubmitActionThereIsNoButtonAndEnterDoesNothing)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\nPlainAddKeyInput { width: 440 }\n"), nullptr);
    QSignalSpy edited(scene.root(), SIGNAL(textEdited(QString)));
    QQuickItem *button = scene.find("applyButton");
    ASSERT_NE(button, nullptr);
    // The button still exists in the tree and is only hidden, so finding it is no sign that it is
    // offered.
    EXPECT_FALSE(button->isVisible());

    scene.find("keyInput")->forceActiveFocus();
    scene.type("vless://k");
    QTest::keyClick(&scene.view, Qt::Key_Return);
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().first().toString(), QStringLiteral("vless://k"));
}

// A flag service on 127.0.0.1 that counts what it is asked for.
class FlagService
{
public:
    // Build this before the scene, so that the variable is set when the flag works out its URL.
    // Requests are answered on the test's own event loop, so nothing is served until the test
    // spins.
    FlagService()
    {
        server.route(QStringLiteral("/flags/<arg>"), [this](const QString &file) {
            requests.append(file);
            if (file != QLatin1String("de.svg"))
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            return QHttpServerResponse(QByteArrayLiteral("image/svg+xml"),
                QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"36\">"
                                  "<rect width=\"36\" height=\"12\" fill=\"#000\"/>"
                                  "<rect y=\"12\" width=\"36\" height=\"12\" fill=\"#D00\"/>"
                                  "<rect y=\"24\" width=\"36\" height=\"12\" fill=\"#FC0\"/></svg>"));
        });
        // With no port given the system picks a free one, so runs side by side do not clash. A
        // result of 0 means that listening failed.
        port = server.listen(QHostAddress::LocalHost);
        qputenv("CORVANE_FLAG_BASE_URL", QStringLiteral("http://127.0.0.1:%1/flags").arg(port).toUtf8());
    }
    // Later tests in the same process must not be pointed at a server that is gone.
    ~FlagService() { qunsetenv("CORVANE_FLAG_BASE_URL"); }

    QHttpServer server;
    quint16 port = 0;
    QStringList requests;
};

// The code is pasted into QML source as it is, so it must not contain quotes or backslashes.
QByteArray flagScene(const char *code)
{
    return QByteArray("import QtQuick\nimport Corvane\nItem { width: 100; height: 100\n"
                      "CountryFlag { objectName: \"flag\"; countryCode: \"")
        + code + "\" } }\n";
}

TEST(Flag, ABlankCodeShowsTheEarthAndAsksNothing)
{
    FlagService service;
    // A server that never started would also record no requests, and the last check would pass for
    // the wrong reason.
    ASSERT_NE(service.port, 0);
    hometest::Scene scene;
    ASSERT_NE(scene.load(flagScene(" ")), nullptr);
    // Nothing signals that a request was not made, so a mistaken one gets time to arrive before
    // the list is checked.
    test::spinFor(300);
    EXPECT_TRUE(scene.find("earthIcon")->isVisible());
    EXPECT_FALSE(scene.find("flagFallback")->isVisible());
    EXPECT_TRUE(service.requests.isEmpty()) << service.requests.join(u',').toStdString();
}

TEST(Flag, AFlagIsFetchedOverHttpByItsLowerCaseCode)
{
    FlagService service;
    hometest::Scene scene;
    ASSERT_NE(scene.load(flagScene("DE")), nullptr);
    QQuickItem *image = scene.find("flagImage");
    ASSERT_TRUE(test::spinUntil([&] { return image->property("status").toInt() == 1; })); // Image.Ready
    // The whole list is compared, so a second request for the same flag would fail as well.
    EXPECT_EQ(service.requests, QStringList { QStringLiteral("de.svg") });
    EXPECT_FALSE(scene.find("flagFallback")->isVisible());
    EXPECT_FALSE(scene.find("earthIcon")->isVisible());
}

TEST(Flag, AFlagThatCannotBeHadShowsTheCodeInASquare)
{
    FlagService service;
    hometest::Scene scene;
    ASSERT_NE(scene.load(flagScene("zz")), nullptr);
    QQuickItem *image = scene.find("flagImage");
    ASSERT_TRUE(test::spinUntil([&] { return image->property("status").toInt() == 3; })); // Image.Error
    QQuickItem *fallback = scene.find("flagFallback");
    EXPECT_TRUE(fallback->isVisible());
    // The first item found must be the label; an item placed ahead of it in the fallback would
    // break the next check.
    const auto texts = fallback->findChildren<QQuickItem *>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first()->property("text").toString(), QStringLiteral("ZZ"));
}

TEST(Ping, TheDotBlinksOnlyWhileChecking)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\nPingDot { status: ServerListModel.Checking }\n"), nullptr);
    QQuickItem *dot = scene.root();
    // The blinking part is taken to be the dot's first visual child, so keep it first.
    QQuickItem *body = dot->childItems().first();
    ASSERT_TRUE(test::spinUntil([&] { return body->opacity() < 0.8; }));

    dot->setProperty("status", 2); // ServerListModel.Ok
    // Checked before any events run: leaving the checking state must restore full opacity at once,
    // not fade back. The check after the wait shows that the animation has really stopped.
    EXPECT_DOUBLE_EQ(body->opacity(), 1.0);
    test::spinFor(200);
    EXPECT_DOUBLE_EQ(body->opacity(), 1.0);
}

TEST(PowerRow, TapsToggleExceptWhileBusy)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\nConnectionPowerRow { width: 440 }\n"), nullptr);
    QQuickItem *row = scene.root();
    QSignalSpy toggled(row, SIGNAL(toggle()));
    using Rail = VpnConnectionView::Rail;
    // Three taps give two toggles, as the one while connecting is ignored. The row does not need
    // to change its own state, since the test sets it each time. On comes last because the checks
    // after the loop look at what a connected row shows.
    for (const Rail state : { Rail::Off, Rail::Connecting, Rail::On }) {
        row->setProperty("railState", int(state));
        scene.click(row);
    }
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_TRUE(scene.find("powerDuration")->isVisible());
    EXPECT_TRUE(scene.find("protectedGlow")->isVisible());
}

// A page-sized window with the backdrop picture laid out as AppBackground lays it, drawn by
// `picture` (an item declaration) over the page colour.
QByteArray backdropScene(const char *picture)
{
    return QByteArray("import QtQuick\nimport Corvane\nItem { width: 480; height: 820\n"
                      "Rectangle { anchors.fill: parent; color: \"#200F30\" }\n")
        + picture + "\n}\n";
}

// No height is given: it has to follow from the picture's proportions at the width set by the
// anchors.
const char *const backdropPicture = R"(BackdropImage {
    objectName: "picture"
    anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
    source: "qrc:/assets/images/earth_dots.png" })";

// A frame drawn after `ready` holds.
QImage drawnOnceReady(hometest::Scene &scene, const std::function<bool()> &ready)
{
    // EXPECT and not ASSERT, as ASSERT can only be used in functions that return nothing. After a
    // timeout the frame is still grabbed, and the caller's comparison runs too.
    EXPECT_TRUE(test::spinUntil(ready));
    // An item can be ready before its texture has been drawn, so a few more frames are let
    // through.
    test::spinFor(100);
    return scene.view.grabWindow();
}

TEST(Backdrop, DrawsAsTheImageItReplacedDrewIt)
{
    hometest::Scene image;
    ASSERT_NE(image.load(backdropScene(R"(Image {
        objectName: "picture"
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/assets/images/earth_dots.png"
        fillMode: Image.PreserveAspectFit; sourceSize.width: 480; smooth: true })")), nullptr);
    const QImage expected = drawnOnceReady(image, [&] { return image.find("picture")->property("status").toInt() == 1; });

    hometest::Scene backdrop;
    ASSERT_NE(backdrop.load(backdropScene(backdropPicture)), nullptr);
    QQuickItem *picture = backdrop.find("picture");
    const QImage drawn = drawnOnceReady(backdrop, [&] { return picture->implicitHeight() > 0; });

    EXPECT_EQ(picture->height(), image.find("picture")->height());
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected) << "the backdrop differs from the Image it replaced";
    // Something was drawn: the dots stand out from the page colour.
    int dots = 0;
    // Two blank frames would also be equal, so this guards the comparison above. The band of 480
    // rows is centred on 410, the middle of the 820 high page, and pixel (0, 0) lies outside it,
    // on plain page colour.
    for (int y = 170; y < 650; ++y)
        for (int x = 0; x < 480; ++x)
            dots += drawn.pixel(x, y) != drawn.pixel(0, 0) ? 1 : 0;
    EXPECT_GT(dots, 1000);
}

// Pages pushed over another each have their backdrop: the new one is drawn in the very frame that
// first shows it, from the texture the window has already, as the cached Image was.
TEST(Backdrop, ASecondBackdropOfTheWindowIsDrawnInItsFirstFrame)
{
    hometest::Scene scene;
    ASSERT_NE(scene.load(backdropScene(R"(BackdropImage {
        objectName: "picture"; width: 240; anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/assets/images/earth_dots.png" }
        property Component other: Component { BackdropImage {
            x: 240; width: 240; anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/assets/images/earth_dots.png" } })")), nullptr);
    QQuickItem *first = scene.find("picture");
    const QImage empty = scene.view.grabWindow();
    // Each grab renders a frame, and the wait ends once one differs from the empty page, so the
    // window has the texture before the second item is made.
    drawnOnceReady(scene, [&] { return scene.view.grabWindow() != empty; });

    auto *component = scene.root()->property("other").value<QQmlComponent *>();
    ASSERT_NE(component, nullptr);
    // The parent is given at creation, so the item is in the window before the next grab. Being
    // declared after the scene, it is also destroyed before it.
    std::unique_ptr<QObject> second(component->createWithInitialProperties({ { "parent", QVariant::fromValue(scene.root()) } }));
    ASSERT_NE(second, nullptr);
    // No events are processed between creation and this grab; spinning here would hide a picture
    // that turns up a frame late.
    const QImage frame = scene.view.grabWindow();
    const QRect left = first->mapRectToScene(first->boundingRect()).toRect();
    // Both items are 240 wide and stand side by side, so moving the first one's area right by 240
    // must give the same pixels.
    EXPECT_TRUE(frame.copy(left) == frame.copy(left.translated(240, 0))) << "the second backdrop was not drawn at once";
}

TEST(Backdrop, ThePictureComesBackWhenItsNodeIsRebuilt)
{
    hometest::Scene first;
    ASSERT_NE(first.load(backdropScene(backdropPicture)), nullptr);
    QQuickItem *picture = first.find("picture");
    const QImage before = drawnOnceReady(first, [&] { return picture->implicitHeight() > 0; });

    // Another window has another scene graph: the texture made in the first one is gone, and
    // the pixels were not kept, so the file must be read again.
    hometest::Scene second;
    ASSERT_NE(second.load(backdropScene("Item {}")), nullptr);
    const QImage empty = second.view.grabWindow();
    // This changes only the visual parent; the first scene still owns the object.
    picture->setParentItem(second.root());
    // The implicit height is already known from the first window and would hold at once, so
    // readiness is judged by the pixels instead.
    const QImage after = drawnOnceReady(second, [&] { return second.view.grabWindow() != empty; });
    EXPECT_TRUE(after == before) << "the picture did not come back as it was";
    // Deleted while both windows still exist, so neither is torn down with an item that is shown
    // in one and owned by the other.
    delete picture;
}

} // namespace
