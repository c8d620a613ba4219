import QtQuick
import Corvane

// One action of a sheet: an icon and a label on a rounded tile.
FocusButton {
    id: tile
    property url icon
    property color tone: "#FFFFFF"

    signal activated()

    height: 52
    radius: 14
    color: AppColors.backgroundVariant
    onClicked: tile.activated()

    TintedIcon {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        source: tile.icon
        color: tile.tone
    }
    Text {
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: tile.label
        color: tile.tone
        font: AppTypography.font(15, Font.DemiBold)
        elide: Text.ElideRight
    }
}
