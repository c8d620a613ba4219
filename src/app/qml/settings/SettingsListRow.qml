import QtQuick
import Corvane

// A settings row that does something when tapped: the icon tile, the title and a chevron.
// Enter or Space does the same from the keyboard.
FocusButton {
    id: row
    property string title
    property url icon

    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(48, label.implicitHeight + 24)
    // The list clips its rows: the ring goes just inside. The page decides when it shows.
    ringGap: -2
    ringRadius: 10
    label: title
    onClicked: row.activated()

    SettingsRowIcon {
        id: tile
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
    }

    Text {
        id: label
        anchors.left: tile.right
        anchors.right: chevron.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: "#FFFFFF"
        font: AppTypography.font(15, Font.Medium)
        wrapMode: Text.Wrap
    }

    TintedIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: "qrc:/assets/icons/arrow_right.svg"
    }
}
