import QtQuick
import Corvane

// The square settings button of the header.
FocusButton {
    id: button
    objectName: "settingsButton"
    width: 36
    height: 36
    radius: 8
    color: AppColors.backgroundVariant

    label: Strings.settings

    Image {
        anchors.centerIn: parent
        width: 24
        height: 24
        source: "qrc:/assets/icons/settings_ic.svg"
        sourceSize: Qt.size(48, 48)
    }
}
