import QtQuick
import QtQuick.Controls
import Corvane

// A round icon action of the logs page, with a tooltip; works with the mouse and the keyboard.
FocusButton {
    id: button
    property url icon
    property color iconColor: "#FFFFFF"
    property string tip

    implicitWidth: 36
    implicitHeight: 36
    radius: width / 2
    color: hovered || activeFocus ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
    hoverEnabled: true
    label: tip

    TintedIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        source: button.icon
        color: button.iconColor
    }
    // An own tooltip rather than the shared one, so a tip that changes while shown (pause and
    // resume) shows the new text.
    ToolTip {
        visible: button.tip.length > 0 && (button.hovered || button.activeFocus)
        delay: 500
        text: button.tip
    }
}
