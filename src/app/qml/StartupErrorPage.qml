import QtQuick
import Corvane

// What the root shows when start-up could not build what the screens need.
Rectangle {
    objectName: "startupErrorPage"
    color: AppColors.background

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12

        Text {
            objectName: "startupErrorTitle"
            width: parent.width
            text: Strings.startupFailedTitle
            color: "#FFFFFF"
            font: TextStyle.font(18, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: Strings.startupFailedBody
            color: AppColors.secondaryGray
            font: TextStyle.font(14)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
