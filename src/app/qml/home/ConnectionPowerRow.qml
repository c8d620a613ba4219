import QtQuick
import Corvane

// The connect card: power icon, what the connection is doing, and while it is up the running
// time and the equalizer. Taps, Enter and Space toggle the connection, except while it is busy.
FocusButton {
    id: row
    objectName: "powerRow"
    // VpnConnection.Off, .Connecting or .On
    property int railState: VpnConnection.Off
    property string durationText

    signal toggle()

    readonly property string title: railState === VpnConnection.On ? Strings.protectedTitle
                                  : railState === VpnConnection.Connecting ? Strings.connectingTitle
                                                           : Strings.disconnectedTitle
    readonly property string subtitle: railState === VpnConnection.Connecting ? Strings.connectingSubtitle : Strings.disconnectedSubtitle

    implicitHeight: 112
    radius: 20
    color: AppColors.backgroundVariant

    label: title
    interactive: railState !== VpnConnection.Connecting
    onClicked: row.toggle()
    Accessible.description: railState === VpnConnection.On ? durationText : subtitle

    // The glow of a protected connection, from the top left corner.
    Loader {
        anchors.fill: parent
        active: row.railState === VpnConnection.On
        source: "ProtectedGlow.qml"
        onLoaded: item.radius = Qt.binding(() => row.radius)
    }

    Image {
        id: powerIcon
        objectName: "powerIcon"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        height: 72
        sourceSize: Qt.size(144, 144)
        source: row.railState === VpnConnection.On ? "qrc:/assets/icons/turn_off_button.svg"
              : row.railState === VpnConnection.Connecting ? "qrc:/assets/icons/connecting_button.svg"
                                           : "qrc:/assets/icons/turn_on_button.svg"

        SequentialAnimation on opacity {
            id: pulse
            running: row.railState === VpnConnection.Connecting
            loops: Animation.Infinite
            onRunningChanged: if (!running) powerIcon.opacity = 1
            NumberAnimation { from: 1.0; to: 0.3; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.3; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
        }
    }

    Column {
        anchors.left: powerIcon.right
        anchors.leftMargin: 18
        anchors.right: equalizerSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Text {
            objectName: "powerTitle"
            width: parent.width
            text: row.title
            color: "#FFFFFF"
            font: TextStyle.font(20, Font.DemiBold)
            elide: Text.ElideRight
        }
        Text {
            objectName: "powerSubtitle"
            width: parent.width
            visible: row.railState !== VpnConnection.On
            text: row.subtitle
            color: AppColors.secondaryGray
            font: TextStyle.font(13, Font.Medium)
            elide: Text.ElideRight
        }
        Text {
            id: duration
            objectName: "powerDuration"
            width: parent.width
            visible: row.railState === VpnConnection.On
            text: row.durationText
            color: AppColors.connectedGreen
            font: TextStyle.monospace(14, 0.5)
        }
    }

    Item {
        id: equalizerSlot
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        width: row.railState === VpnConnection.On ? 17 : 0
        height: 24

        Loader {
            anchors.fill: parent
            active: row.railState === VpnConnection.On
            sourceComponent: PowerEqualizer {}
        }
    }
}
