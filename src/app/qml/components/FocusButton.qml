import QtQuick
import Corvane

// Anything that acts when pressed: the mouse, Tab then Enter or Space, and a screen reader's
// press all end in `clicked`. While it holds the keyboard focus a ring in the accent colour is
// drawn just outside it (inside, with a negative `ringGap`, where a list clips its rows).
// It draws nothing else unless given a colour; put the look inside. With a gradient, give it an
// opaque colour too: a transparent one hides the gradient as well.
//     FocusButton { label: Strings.back; radius: 5; color: AppColors.backgroundVariant; onClicked: ... }
Rectangle {
    id: control

    // What a screen reader says for it.
    property string label
    // False: taps, keys and the reader's press do nothing (Tab still reaches it).
    property bool interactive: true
    property int accessibleRole: Accessible.Button
    // A toggle: the reader is told whether it is on.
    property bool checkable: false
    property bool checked: false
    // The page may hide the ring until the keyboard is used.
    property bool showFocus: true
    // A list that keeps the keyboard itself (and sets activeFocusOnTab false on its entries)
    // rings its current entry with this.
    property bool marked: false
    property real ringGap: 3
    property real ringRadius: Math.max(0, radius + ringGap)
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property bool focusShown: focusRing.visible
    property alias hoverEnabled: mouse.hoverEnabled
    // Some small buttons take taps a little outside their drawn edge.
    property real tapMargin: 0

    signal clicked()

    function press() {
        if (interactive && enabled && visible)
            clicked()
    }

    color: "transparent"
    activeFocusOnTab: true

    Accessible.role: accessibleRole
    Accessible.name: label
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: control.press()
    Accessible.onToggleAction: if (control.checkable) control.press()

    // A held key acts once.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            control.press()
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -control.tapMargin
        enabled: control.interactive
        cursorShape: control.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: control.clicked()
    }

    Rectangle {
        id: focusRing
        objectName: "focusRing"
        z: 100
        anchors.fill: parent
        anchors.margins: -control.ringGap
        radius: control.ringRadius
        color: "transparent"
        border.width: 2
        border.color: AppColors.primary
        visible: (control.activeFocus && control.showFocus) || control.marked
    }
}
