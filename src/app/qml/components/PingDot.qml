import QtQuick
import Corvane

// A server's ping status as a glowing dot: green answered, red failed, yellow otherwise.
// It blinks while the server is being checked.
Item {
    id: dot
    // A ServerListModel.Ping value.
    property int status: ServerListModel.Unknown

    readonly property color tone: status === ServerListModel.Ok ? AppColors.connectedGreen
                                  : status === ServerListModel.Fail ? AppColors.disconnectedRed
                                                                   : AppColors.connectingYellow
    readonly property bool blinking: status === ServerListModel.Checking

    width: 9
    height: 9

    onBlinkingChanged: {
        if (!blinking) {
            blink.stop()
            body.opacity = 1
        }
    }

    Item {
        id: body
        anchors.fill: parent

        // A soft glow from two wider, fainter discs: plain rectangles draw at no cost in long lists.
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 8
            height: width
            radius: width / 2
            color: Qt.alpha(dot.tone, 0.12)
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 4
            height: width
            radius: width / 2
            color: Qt.alpha(dot.tone, 0.25)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: dot.tone
        }
    }

    SequentialAnimation {
        id: blink
        running: dot.blinking
        loops: Animation.Infinite
        NumberAnimation { target: body; property: "opacity"; from: 1.0; to: 0.25; duration: 700 }
        NumberAnimation { target: body; property: "opacity"; from: 0.25; to: 1.0; duration: 700 }
    }
}
