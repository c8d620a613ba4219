import QtQuick
import Corvane

// The get-a-key button of the key-entry screen, as AdKey makes it: hidden when the remote
// configuration says so, dimmed with a spinner while it loads, otherwise its title and target
// for the language. Give it a width; its height is 74 (0 while hidden).
FocusButton {
    id: button
    objectName: "adKeyButton"

    readonly property bool loading: AdKey.loading
    readonly property string title: AdKey.title
    readonly property string target: AdKey.link

    visible: AdKey.shown
    implicitHeight: visible ? 74 : 0
    implicitWidth: 320

    radius: 20
    label: title
    interactive: !loading
    onClicked: LinkOpener.open(target)

    // While loading, the fill, the spinner and the badge are dimmed alike.
    Item {
        objectName: "adKeyFace"
        anchors.fill: parent
        opacity: button.loading ? 0.5 : 1

        Rectangle {
            anchors.fill: parent
            radius: 20
            gradient: PrimaryGradient {}
        }

        Text {
            objectName: "adKeyTitle"
            anchors.fill: parent
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            visible: !button.loading
            text: button.title
            color: "white"
            font: TextStyle.font(17, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // A white arc turning in place of the title while the configuration loads.
        Canvas {
            objectName: "adKeySpinner"
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: button.loading
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 2.5
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: button.loading && button.visible
            }
        }

        AdBadge {
            x: 12
            y: 8
        }
    }
}
