import QtQuick
import Corvane

// A settings row with a switch: a tap anywhere on it, or Space or Enter, asks for the opposite
// of `value`; the owner decides what is shown.
FocusButton {
    id: row
    property string title
    property string subtitle
    property bool value
    property url icon: "qrc:/assets/icons/globe.svg"
    // The switch's own name, for tests that press it rather than the row.
    property string switchName: "ipv6Switch"

    signal changeRequested(bool value)

    function toggle() { row.changeRequested(!row.value) }

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(48, texts.implicitHeight + 24)
    // The list clips its rows: the ring goes just inside. The page decides when it shows.
    ringGap: -2
    ringRadius: 10
    label: title
    accessibleRole: Accessible.CheckBox
    checkable: true
    checked: value
    onClicked: row.toggle()
    Accessible.description: subtitle

    SettingsRowIcon {
        id: tile
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
    }

    Column {
        id: texts
        anchors.left: tile.right
        anchors.right: track.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            width: parent.width
            text: row.title
            color: "#FFFFFF"
            font: AppTypography.font(15, Font.Medium)
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: row.subtitle
            color: AppColors.secondaryGray
            font: AppTypography.font(12, Font.Normal)
            wrapMode: Text.Wrap
            visible: text.length > 0
        }
    }

    // The switch: a white thumb on a `primaryEnd` track when on.
    Rectangle {
        id: track
        objectName: row.switchName
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 46
        height: 26
        radius: 13
        color: row.value ? AppColors.primaryEnd : Qt.alpha("#FFFFFF", 0.14)
        border.width: row.value ? 0 : 1
        border.color: Qt.alpha("#FFFFFF", 0.35)
        Behavior on color { ColorAnimation { duration: 120 } }

        Rectangle {
            width: 20
            height: 20
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            x: row.value ? parent.width - width - 3 : 3
            color: row.value ? "#FFFFFF" : Qt.alpha("#FFFFFF", 0.7)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
