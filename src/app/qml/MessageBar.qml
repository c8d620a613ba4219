import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// Short messages at the bottom of the window, one at a time. A message waits until the one
// shown has gone; hide() takes the shown one away at once so that the next follows. A plain
// message goes after four seconds; one with an action stays until its action is pressed, it is
// dismissed, or it is hidden.
Rectangle {
    id: bar
    objectName: "messageBar"
    property alias text: label.text
    // The message shown: { text, action, id } (id 0 for a plain message).
    property var current: null
    property var waiting: []

    signal actionPressed(int id)
    signal closed(int id)

    height: visible ? Math.max(label.implicitHeight + 28, actionButton.visible ? 52 : 0) : 0
    visible: false
    color: AppTheme.dark.snackBarBackground

    function show(message) {
        enqueue({ text: message, action: "", id: 0 })
    }
    function showWithAction(id, message, action) {
        enqueue({ text: message, action: action, id: id })
    }
    function enqueue(message) {
        waiting = waiting.concat([message])
        if (!current)
            showNext()
    }
    function showNext() {
        if (current || waiting.length === 0)
            return
        const next = waiting[0]
        waiting = waiting.slice(1)
        current = next
        // On the console too: a window without a reader (tests, remote sessions) still tells.
        console.info("ui: message shown:", next.text)
        label.text = next.text
        visible = true
        if (next.id === 0)
            hideTimer.restart()
        else
            hideTimer.stop()
    }
    function hide() {
        hideTimer.stop()
        if (!current)
            return
        const gone = current
        current = null
        visible = false
        if (gone.id !== 0)
            bar.closed(gone.id)
        // The next waiting message comes after this call, so a caller that hides in order to
        // show its own gets it shown in its turn.
        Qt.callLater(bar.showNext)
    }
    function pressAction() {
        if (!current || current.id === 0)
            return
        const id = current.id
        bar.actionPressed(id)
        hide()
    }

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        color: AppTheme.dark.onColor
        font: AppTheme.dark.snackBarFont
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        visible: bar.current !== null && bar.current.id !== 0
        width: visible ? implicitWidth : 0

        Button {
            id: actionButton
            objectName: "messageAction"
            flat: true
            visible: buttons.visible
            text: bar.current && bar.current.action ? bar.current.action : ""
            font: AppTypography.font(14, Font.DemiBold)
            Material.foreground: AppColors.primaryBegin
            onClicked: bar.pressAction()
        }
        Button {
            objectName: "messageDismiss"
            flat: true
            visible: buttons.visible
            width: 40
            text: "\u2715"
            Accessible.name: Strings.cancel
            onClicked: bar.hide()
        }
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.hide()
    }
}
