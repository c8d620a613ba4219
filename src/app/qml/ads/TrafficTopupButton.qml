import QtQuick
import Corvane

// The top-up pill of the traffic card. Each creation reads the ad configuration afresh and shows
// nothing until that read is done; a tap opens the configured link for the language, or the
// built-in offer address.
FocusButton {
    id: button
    objectName: "trafficTopupButton"

    readonly property bool ready: offer.ready
    readonly property string target: offer.link

    visible: offer.ready
    implicitHeight: offer.ready ? 26 : 0
    implicitWidth: offer.ready ? content.implicitWidth + 24 : 0

    radius: height / 2
    label: Strings.topUp
    interactive: offer.ready
    onClicked: LinkOpener.open(offer.link)

    FreshAdOffer {
        id: offer
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        gradient: PrimaryGradient {}
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.topUp
            color: "white"
            font: TextStyle.font(13, Font.DemiBold)
        }
        AdBadge {
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
