import QtQuick
import Corvane

// The last entry of the regular group: opens the add-key dialog.
FocusButton {
    id: row
    property real topRadius: 20
    property real bottomRadius: 20
    property bool current: false

    signal tapped()

    implicitHeight: 60
    // The list walks its entries itself and marks the current one.
    activeFocusOnTab: false
    marked: current
    ringGap: -3
    ringRadius: Math.min(topRadius, bottomRadius)
    label: Strings.addKey
    onClicked: row.tapped()

    RoundedPanel {
        anchors.fill: parent
        topRadius: row.topRadius
        bottomRadius: row.bottomRadius
        color: AppColors.backgroundVariant
    }

    Item {
        id: box
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        TintedIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            source: "qrc:/assets/icons/plus.svg"
            color: "#FFFFFF"
        }
    }
    Text {
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: Strings.addKey
        color: "#FFFFFF"
        font: AppTypography.font(15, Font.DemiBold)
        elide: Text.ElideRight
    }
}
