import QtQuick
import Corvane

// One of our single-colour SVG icons (drawn in white) painted in `color`.
Item {
    id: icon
    property url source
    property color color: "#FFFFFF"

    implicitWidth: 24
    implicitHeight: 24

    TintedImage {
        anchors.fill: parent
        source: icon.source
        color: icon.color
    }
}
