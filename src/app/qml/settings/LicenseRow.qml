import QtQuick
import Corvane

// One shipped component on the licences page: its name and licence; a tap, Enter or Space
// opens its notice.
Rectangle {
    id: row
    // A map of name, licenseName, copyright and repository.
    property var entry: ({})
    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: texts.implicitHeight + 28
    radius: 12
    color: AppColors.backgroundVariant
    activeFocusOnTab: true
    // The outline shows once the keyboard is in use; the page decides.
    property bool showFocus: true

    Accessible.role: Accessible.Button
    Accessible.name: row.entry.name || ""
    Accessible.description: row.entry.licenseName || ""
    Accessible.onPressAction: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    RowFocusFrame { visible: row.activeFocus && row.showFocus }

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            width: parent.width
            text: row.entry.name || ""
            color: "#FFFFFF"
            font: AppTypography.font(15, Font.DemiBold)
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: row.entry.licenseName || ""
            color: AppColors.secondaryGray
            font: AppTypography.font(13, Font.Normal)
            wrapMode: Text.Wrap
        }
    }

    TintedIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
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
