import QtQuick
import Corvane

// A group's title and, once the catalogue is ready, its ping button.
Item {
    id: header
    property string title
    property bool ready: false
    property bool checking: false
    property bool anyChecking: false
    property bool vpnConnected: false
    property int serverCount: 0
    property bool current: false
    readonly property alias pingButton: ping

    signal pingTapped()

    implicitHeight: 48

    Text {
        objectName: "groupTitle"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.right: ping.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        color: AppColors.secondaryGray
        font: AppTypography.font(16, Font.Medium)
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }
    PingButton {
        id: ping
        objectName: "pingButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: header.ready
        checking: header.checking
        anyChecking: header.anyChecking
        vpnConnected: header.vpnConnected
        serverCount: header.serverCount
        current: header.current
        onTapped: header.pingTapped()
    }
}
