import QtQuick
import Corvane

// A country's flag in a circle, 36 by 36. A blank code shows the earth and asks nothing of the
// network; while the flag loads, and when it cannot be had, the code shows in a square.
Item {
    id: flag
    property string countryCode
    // The plain colour behind the flag, when there is one: the flag is then made round by a
    // cut-out in that colour, which costs nothing per frame (long lists), instead of a mask.
    property color backdrop: "transparent"
    readonly property bool cutOut: backdrop.a > 0

    readonly property url flagSource: HomeScreen.flagUrl(countryCode)
    readonly property bool blank: flagSource.toString() === ""

    width: 36
    height: 36

    Image {
        objectName: "earthIcon"
        anchors.fill: parent
        visible: flag.blank
        source: flag.blank ? "qrc:/assets/icons/earth_icon.svg" : ""
        sourceSize: Qt.size(72, 72)
        fillMode: Image.PreserveAspectCrop
    }

    Rectangle {
        objectName: "flagFallback"
        anchors.fill: parent
        visible: !flag.blank && picture.status !== Image.Ready
        color: AppColors.backgroundVariant

        Text {
            anchors.centerIn: parent
            text: flag.countryCode.trim().toUpperCase()
            color: "#FFFFFF"
            font: TextStyle.font(12, Font.DemiBold)
        }
    }

    Image {
        id: picture
        objectName: "flagImage"
        anchors.fill: parent
        source: flag.flagSource
        sourceSize: Qt.size(72, 72)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: flag.cutOut && !flag.blank && status === Image.Ready
    }
    RoundCutout {
        anchors.fill: parent
        visible: picture.visible
        color: flag.backdrop
    }
    // Made only where it is needed: an effect is costly to create in a long list, and the
    // effects module is loaded only once one is shown.
    Loader {
        anchors.fill: parent
        active: !flag.cutOut && !flag.blank && picture.status === Image.Ready
        source: "CircleMask.qml"
        onLoaded: item.source = picture
    }
}
