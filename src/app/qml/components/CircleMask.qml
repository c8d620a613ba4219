import QtQuick
import Qt5Compat.GraphicalEffects

// `source` clipped to a circle. A file of its own, so that the effects module loads only where
// a mask is shown.
Item {
    id: mask
    property Item source

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: mask.source
        maskSource: circle
    }
}
