import QtQuick
import Corvane

// The page backdrop: the dotted earth, as wide as the page, behind everything the page holds.
// Place it first in a page: `AppBackground { anchors.fill: parent }`. It takes no input.
Item {
    id: background

    // Where the picture lies; the default is the one bundled with the application.
    property url source: "qrc:/assets/images/earth_dots.png"

    // Decoded at the page's width in device pixels; it keeps no copy of the pixels once they are
    // on the graphics side.
    BackdropImage {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: background.source
    }
}
