import QtQuick
import QtQuick.Controls
import Corvane

// A modal sheet from the bottom of the window over a dimmed page, with a grab handle. Escape or
// a press outside closes it; it destroys itself once closed.
Popup {
    id: sheet
    default property alias content: body.data

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 480
    x: 0
    y: parent ? parent.height - height : 0
    height: Math.min(body.implicitHeight + 34 + 24, parent ? parent.height : 820)
    padding: 0

    Overlay.modal: Rectangle { color: Qt.alpha(AppColors.background, 0.62) }

    background: Rectangle {
        color: AppColors.background
        radius: 24
        // Square lower corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: parent.color
        }
    }

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 820; duration: 180; easing.type: Easing.OutCubic } }

    contentItem: Item {
        Rectangle {
            id: handle
            objectName: "grabHandle"
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: Qt.alpha("#FFFFFF", 0.25)
        }
        Column {
            id: body
            anchors.top: handle.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
        }
    }

    onClosed: destroy()
}
