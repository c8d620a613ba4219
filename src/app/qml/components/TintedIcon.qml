import QtQuick
import Qt5Compat.GraphicalEffects

// One of our single-colour SVG icons (drawn in white) painted in `color`.
Item {
    id: icon
    property url source
    property color color: "#FFFFFF"

    implicitWidth: 24
    implicitHeight: 24

    Image {
        id: image
        anchors.fill: parent
        source: icon.source
        sourceSize: Qt.size(icon.width * 2, icon.height * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: false
    }
    ColorOverlay {
        anchors.fill: parent
        source: image
        color: icon.color
    }
}
