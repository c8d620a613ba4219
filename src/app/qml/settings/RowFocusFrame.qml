import QtQuick
import Corvane

// The outline of the settings or licence row that holds the keyboard focus.
Rectangle {
    anchors.fill: parent
    anchors.margins: 2
    radius: 10
    color: Qt.alpha("#FFFFFF", 0.05)
    border.width: 1
    border.color: Qt.alpha("#FFFFFF", 0.55)
}
