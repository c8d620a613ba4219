import QtQuick
import QtQuick.Controls
import Corvane

// A round icon action of the logs page, with a tooltip; works with the mouse and the keyboard.
Rectangle {
    id: button
    property url icon
    property color iconColor: "#FFFFFF"
    property string tip
    signal clicked()

    implicitWidth: 36
    implicitHeight: 36
    radius: width / 2
    color: mouse.containsMouse || activeFocus ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
    border.width: activeFocus ? 1 : 0
    border.color: AppColors.primaryEnd

    activeFocusOnTab: true
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Accessible.role: Accessible.Button
    Accessible.name: button.tip
    Accessible.onPressAction: button.clicked()

    TintedIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        source: button.icon
        color: button.iconColor
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    // An own tooltip rather than the shared one, so a tip that changes while shown (pause and
    // resume) shows the new text.
    ToolTip {
        visible: button.tip.length > 0 && (mouse.containsMouse || button.activeFocus)
        delay: 500
        text: button.tip
    }
}
