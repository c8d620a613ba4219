import QtQuick
import Corvane

// The small "ad" label of the advertisement buttons.
Rectangle {
    objectName: "adBadge"
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(AppColors.background.r, AppColors.background.g, AppColors.background.b, 0.45)

    Text {
        id: label
        anchors.centerIn: parent
        text: "ad"
        color: "white"
        font: TextStyle.font(10, Font.Medium)
    }
}
