import QtQuick
import Corvane

// The server a connection goes to, with its ping status; a tap opens the server list.
Rectangle {
    id: row
    objectName: "currentServerRow"
    // A CurrentServerView (HomeScreen.currentServer).
    property var view
    // "unknown", "checking", "ok" or "fail"
    property string pingStatus: "unknown"

    signal tapped()

    implicitHeight: 68
    radius: 16
    color: AppColors.backgroundVariant

    Accessible.role: Accessible.Button
    Accessible.name: row.view ? row.view.caption + ": " + row.view.name : ""
    Accessible.onPressAction: row.tapped()

    CountryFlag {
        id: flag
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        // No server: the earth, like a blank code.
        countryCode: row.view && row.view.hasServer ? row.view.countryCode : ""
    }

    Column {
        anchors.left: flag.right
        anchors.leftMargin: 14
        anchors.right: dot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "serverCaption"
            width: parent.width
            text: row.view ? row.view.caption : ""
            color: AppColors.secondaryGray
            font: TextStyle.font(11, Font.DemiBold)
            elide: Text.ElideRight
        }
        Text {
            objectName: "serverName"
            width: parent.width
            text: row.view ? row.view.name : ""
            color: "#FFFFFF"
            font: TextStyle.font(16, Font.DemiBold)
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    PingDot {
        id: dot
        objectName: "serverPingDot"
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        status: row.pingStatus
    }

    TintedIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        source: "qrc:/assets/icons/chevron_right.svg"
        color: AppColors.secondaryGray
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
