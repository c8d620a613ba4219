import QtQuick
import Corvane

// A repository address as an underlined link; a tap, Enter or Space opens it outside the program.
Text {
    id: link
    property string address

    text: address
    color: AppColors.primaryBegin
    font.family: AppTypography.family
    font.pixelSize: 14 * AppTypography.textScale
    font.underline: true
    wrapMode: Text.WrapAnywhere
    activeFocusOnTab: true

    Accessible.role: Accessible.Link
    Accessible.name: address
    Accessible.onPressAction: HomeScreen.openExternalUrl(link.address)
    Keys.onReturnPressed: HomeScreen.openExternalUrl(link.address)
    Keys.onEnterPressed: HomeScreen.openExternalUrl(link.address)
    Keys.onSpacePressed: HomeScreen.openExternalUrl(link.address)

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: AppColors.primary
        visible: link.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: HomeScreen.openExternalUrl(link.address)
    }
}
