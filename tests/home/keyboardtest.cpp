// The shared focusable button: reached with Tab, pressed with Enter or Space, ringed in the accent
// colour while it holds the focus, and named for a screen reader.

#include "hometestsupport.h"

#include "support/eventloop.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>

using namespace corvane;

namespace {

// Each button counts its own clicks in "presses", which the tests read back. The toggle's checked
// state is bound to that count, so it is on after one press and off again after two. The root
// exposes the palette's accent colour, so the ring is compared with the theme and not with a fixed
// value.
const QByteArray twoButtons = R"(
import QtQuick
import Corvane

Item {
    width: 300
    height: 240
    readonly property color accent: AppColors.primary

    FocusButton {
        objectName: "first"
        property int presses: 0
        x: 20; y: 20; width: 120; height: 40
        radius: 8
        label: "First"
        onClicked: presses++
    }
    FocusButton {
        objectName: "idle"
        property int presses: 0
        x: 20; y: 90; width: 120; height: 40
        label: "Idle"
        interactive: false
        onClicked: presses++
    }
    FocusButton {
        objectName: "toggle"
        property int presses: 0
        x: 20; y: 160; width: 120; height: 40
        label: "Toggle"
        checkable: true
        checked: presses % 2 === 1
        onClicked: presses++
    }
}
)";

class Button : public ::testing::Test
{
protected:
    // Each test gets a new scene with all counts at zero; a failed load ends the test before its
    // body runs.
    void SetUp() override { ASSERT_NE(scene.load(twoButtons), nullptr); }

    int presses(const char *name) const { return scene.find(name)->property("presses").toInt(); }
    QQuickItem *focused() const { return scene.view.activeFocusItem(); }
    // Looks only at the button's direct children. The rings share one object name, so a search of
    // the whole scene would return the first button's ring for any button.
    QQuickItem *ring(const char *name) const
    {
        for (QQuickItem *child : scene.find(name)->childItems())
            if (child->objectName() == QLatin1String("focusRing"))
                return child;
        return nullptr;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent to the window and not to an item, so Qt's own focus handling picks the receiver and
        // Tab can move the focus.
        QTest::keyClick(&scene.view, Qt::Key(key), modifiers);
    }

    hometest::Scene scene;
};

TEST_F(Button, TabReachesEveryButtonInOrderAndTheRingFollows)
{
    const QColor accent = scene.root()->property("accent").value<QColor>();
    // The fourth Tab wraps from the last button to the first. "idle" is in the list because a
    // button that takes no presses still takes the focus.
    const char *order[] = { "first", "idle", "toggle", "first" };
    for (const char *name : order) {
        key(Qt::Key_Tab);
        ASSERT_NE(focused(), nullptr);
        EXPECT_EQ(focused()->objectName(), QLatin1String(name));
        ASSERT_NE(ring(name), nullptr);
        EXPECT_TRUE(ring(name)->isVisible()) << name;
        // "border" is a grouped property, reached from C++ as an object with its own "color".
        EXPECT_EQ(ring(name)->property("border").value<QObject *>()->property("color").value<QColor>(), accent);
        // Outside the button, so that it is seen over any fill.
        EXPECT_LT(ring(name)->x(), 0);
    }
    // The focus is back on "first" here, so the rings of the buttons it left must be hidden again.
    EXPECT_FALSE(ring("idle")->isVisible());
    EXPECT_FALSE(ring("toggle")->isVisible());
    // Going backwards from the first button wraps round to the last.
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused()->objectName(), QLatin1String("toggle"));
}

TEST_F(Button, EnterAndSpacePressOnceAHeldKeyOnceAndOtherKeysNot)
{
    scene.find("first")->forceActiveFocus(Qt::TabFocusReason);
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int pressesAfter;
    };
    int expected = 0;
    // The number in each row is what that key adds, so the running total goes 1, 2, 3 and then
    // stays at 3 for A and Escape. Key_Enter is the keypad's key, hence its modifier.
    for (const Case c : { Case { Qt::Key_Space, Qt::NoModifier, 1 }, Case { Qt::Key_Return, Qt::NoModifier, 1 },
             Case { Qt::Key_Enter, Qt::KeypadModifier, 1 }, Case { Qt::Key_A, Qt::NoModifier, 0 },
             Case { Qt::Key_Escape, Qt::NoModifier, 0 } }) {
        key(c.key, c.modifiers);
        expected += c.pressesAfter;
        EXPECT_EQ(presses("first"), expected) << "key " << c.key;
    }

    // A held Space repeats its press events: one press only.
    for (bool repeat : { false, true, true, true }) {
        // Built by hand, since keyClick sends a press with its release and cannot mark a press as
        // auto-repeat. The first event is the real press, the other three are repeats.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        QGuiApplication::sendEvent(&scene.view, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QGuiApplication::sendEvent(&scene.view, &release);
    // Counted after the release, so it does not matter whether the button reacts to the press or
    // to the release, as long as it does so once.
    EXPECT_EQ(presses("first"), expected + 1);
}

TEST_F(Button, AButtonThatTakesNoTapsTakesNoKeysEither)
{
    scene.find("idle")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    // The mouse takes the same path as a user's tap, so the count shows that neither keys nor taps
    // get through.
    scene.click(scene.find("idle"));
    EXPECT_EQ(presses("idle"), 0);
}

TEST_F(Button, AScreenReaderHearsItsLabelAndCanPressIt)
{
    struct Case
    {
        const char *name;
        const char *label;
        bool checkable;
        int pressesAfter;
    };
    for (const Case c : { Case { "first", "First", false, 1 }, Case { "idle", "Idle", false, 0 },
             Case { "toggle", "Toggle", true, 1 } }) {
        // Qt's accessibility cache owns the interface, so the test does not delete it.
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(scene.find(c.name));
        ASSERT_NE(a11y, nullptr) << c.name;
        EXPECT_EQ(a11y->role(), QAccessible::Button) << c.name;
        EXPECT_EQ(a11y->text(QAccessible::Name), QLatin1String(c.label));
        EXPECT_EQ(a11y->state().checkable, c.checkable) << c.name;
        EXPECT_TRUE(a11y->state().focusable) << c.name;
        QAccessibleActionInterface *actions = a11y->actionInterface();
        ASSERT_NE(actions, nullptr) << c.name;
        // Pressing through the accessibility action has to obey "interactive" as well: the idle
        // button still offers the action, but its count stays at 0.
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses(c.name), c.pressesAfter) << c.name;
    }
    QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(scene.find("toggle"));
    // The loop pressed the toggle once, and 1 % 2 is 1, so the screen reader must now see it as
    // checked.
    EXPECT_TRUE(toggle->state().checked);
}

} // namespace
