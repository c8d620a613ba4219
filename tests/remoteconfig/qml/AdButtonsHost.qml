import QtQuick
import Corvane

// The two advertisement buttons as the home screens place them.
Rectangle {
    width: 480
    height: 820
    color: AppColors.background

    Column {
        anchors.fill: parent
        anchors.margins: 20
        anchors.topMargin: 120
        spacing: 16

        AdKeyButton {
            width: parent.width
        }

        Rectangle {
            width: parent.width
            height: 80
            radius: 16
            color: AppColors.backgroundVariant

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.traffic
                color: "white"
                font: TextStyle.font(15, Font.Medium)
            }
            TrafficTopupButton {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
