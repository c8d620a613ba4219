import QtQuick
import Corvane

// The square settings button of the header.
Rectangle {
    id: button
    objectName: "settingsButton"
    width: 36
    height: 36
    radius: 8
    color: AppColors.backgroundVariant

    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.name: Strings.settings
    Accessible.onPressAction: button.clicked()
    activeFocusOnTab: true
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Qt.alpha("#FFFFFF", 0.55)
        visible: button.activeFocus
    }

    Image {
        anchors.centerIn: parent
        width: 24
        height: 24
        source: "qrc:/assets/icons/settings_ic.svg"
        sourceSize: Qt.size(48, 48)
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
