import QtQuick

// The page backdrop: the dotted earth, as wide as the page, behind everything the page holds.
// Place it first in a page: `AppBackground { anchors.fill: parent }`. It takes no input.
Item {
    id: background

    // Where the picture lies; the default is the one bundled with the application.
    property url source: "qrc:/assets/images/earth_dots.png"

    Image {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: background.source
        fillMode: Image.PreserveAspectFit
        // Decoded no larger than it is shown: the file is drawn for twice the width.
        sourceSize.width: Math.ceil(background.width * Screen.devicePixelRatio)
        asynchronous: true
        cache: true
        smooth: true
    }
}
