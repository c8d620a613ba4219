import QtQuick
import Corvane

// The last entry of the regular group: opens the add-key dialog.
Item {
    id: row
    property real topRadius: 20
    property real bottomRadius: 20
    property bool current: false

    signal tapped()

    implicitHeight: 60
    Accessible.role: Accessible.Button
    Accessible.name: Strings.addKey
    Accessible.onPressAction: row.tapped()

    RoundedPanel {
        anchors.fill: parent
        topRadius: row.topRadius
        bottomRadius: row.bottomRadius
        color: AppColors.backgroundVariant
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        visible: row.current
        radius: Math.min(row.topRadius, row.bottomRadius)
        color: "transparent"
        border.width: 1
        border.color: Qt.alpha("#FFFFFF", 0.55)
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
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
