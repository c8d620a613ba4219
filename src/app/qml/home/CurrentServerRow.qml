import QtQuick
import Corvane

// The server a connection goes to, with its ping status; a tap, Enter or Space opens the server
// list.
FocusButton {
    id: row
    objectName: "currentServerRow"
    // ServerListView.current
    property CurrentServer current: null

    readonly property string caption: current && current.fastestCaption ? Strings.fastest.toUpperCase()
                                                                        : Strings.currentServer.toUpperCase()
    readonly property string name: current && current.hasServer ? current.name : Strings.fastest

    signal tapped()

    implicitHeight: 68
    radius: 16
    color: AppColors.backgroundVariant

    // Not upper-cased: a screen reader would spell it letter by letter.
    label: (current && current.fastestCaption ? Strings.fastest : Strings.currentServer) + ": " + row.name
    onClicked: row.tapped()

    CountryFlag {
        id: flag
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        // No server: the earth, like a blank code.
        countryCode: row.current && row.current.hasServer ? row.current.countryCode : ""
        backdrop: row.color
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
            text: row.caption
            color: AppColors.secondaryGray
            font: TextStyle.font(11, Font.DemiBold)
            elide: Text.ElideRight
        }
        Text {
            objectName: "serverName"
            width: parent.width
            text: row.name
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
        status: row.current ? row.current.ping : ServerListModel.Unknown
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
}
