import QtQuick
import Corvane

// A settings row that does something when tapped: the icon tile, the title and a chevron.
// Enter or Space does the same from the keyboard.
Item {
    id: row
    property string title
    property url icon

    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(48, label.implicitHeight + 24)
    activeFocusOnTab: true
    // The outline shows once the keyboard is in use; the page decides.
    property bool showFocus: true

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    RowFocusFrame { visible: row.activeFocus && row.showFocus }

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

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
