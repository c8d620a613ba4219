import QtQuick
import Corvane

// One shipped component on the licences page: its name and licence; a tap, Enter or Space
// opens its notice.
FocusButton {
    id: row
    // A map of name, licenseName, copyright and repository.
    property var entry: ({})
    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: texts.implicitHeight + 28
    radius: 12
    color: AppColors.backgroundVariant
    // The list clips its rows: the ring goes just inside. The page decides when it shows.
    ringGap: -2
    label: row.entry.name || ""
    onClicked: row.activated()
    Accessible.description: row.entry.licenseName || ""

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
}
