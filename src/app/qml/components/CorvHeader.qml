import QtQuick
import Corvane

// The band at the top of both home screens: the brand, the head and the settings button.
Item {
    id: header
    implicitHeight: 100

    Item {
        anchors.fill: parent
        anchors.leftMargin: 25
        anchors.rightMargin: 25

        CorvBrandText {
            anchors.left: parent.left
            anchors.right: parent.right
            y: 70
        }

        CorvWelcomeIcon {
            x: 0
            y: 24
            width: Math.max(0, parent.width - 166)
            height: 60
        }

        CorvSettingsButton {
            x: 0
            y: 11
            onClicked: AppNavigator.push("qrc:/qt/qml/Corvane/qml/settings/SettingsPage.qml")
        }
    }
}
