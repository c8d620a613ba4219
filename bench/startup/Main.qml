import QtQuick
import QtQuick.Controls

Item {
    width: 480
    height: 820

    Button {
        anchors.centerIn: parent
        text: "Connect"
    }
}
