import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// Short messages at the bottom of the window: draws the message the navigator shows and hands
// presses back to it. Which message is shown, and for how long, the navigator decides.
Rectangle {
    id: bar
    objectName: "messageBar"
    readonly property int messageId: AppNavigator.messageId
    readonly property string text: AppNavigator.messageText
    readonly property string action: AppNavigator.messageAction

    height: visible ? Math.max(label.implicitHeight + 28, actionButton.visible ? 52 : 0) : 0
    visible: messageId !== 0
    color: AppTheme.dark.snackBarBackground

    // On the console too: a window without a reader (tests, remote sessions) still tells.
    onMessageIdChanged: {
        if (messageId !== 0)
            console.info("ui: message shown:", AppNavigator.messageText)
        else
            console.info("ui: message gone")
    }

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        text: bar.text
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
        visible: bar.action !== ""
        width: visible ? implicitWidth : 0

        Button {
            id: actionButton
            objectName: "messageAction"
            flat: true
            visible: buttons.visible
            text: bar.action
            font: AppTypography.font(14, Font.DemiBold)
            Material.foreground: AppColors.primaryBegin
            onClicked: AppNavigator.messageActionPressed(bar.messageId)
        }
        Button {
            objectName: "messageDismiss"
            flat: true
            visible: buttons.visible
            width: 40
            text: "\u2715"
            Accessible.name: Strings.cancel
            onClicked: AppNavigator.dismissMessage(bar.messageId)
        }
    }
}
