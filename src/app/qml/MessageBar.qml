import QtQuick
import QtQuick.Controls
import Corvane

// A short message at the bottom of the window, hidden again after four seconds.
Rectangle {
    id: bar
    objectName: "messageBar"
    property alias text: label.text
    height: visible ? label.implicitHeight + 28 : 0
    visible: false
    color: AppTheme.dark.snackBarBackground

    function show(message) {
        // On the console too: a window without a reader (tests, remote sessions) still tells.
        console.info("ui: message shown:", message)
        label.text = message
        visible = true
        hideTimer.restart()
    }
    function hide() {
        hideTimer.stop()
        visible = false
    }

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 14
        color: AppTheme.dark.onColor
        font: AppTheme.dark.snackBarFont
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.visible = false
    }
}
