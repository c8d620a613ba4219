import QtQuick
import QtQuick.Controls
import Corvane

// The subscription's traffic: used share as a bar, what is left and the limit. Nothing at all
// while the quota is unknown.
Rectangle {
    id: block
    objectName: "trafficBlock"

    // Traffic.Unknown, .Unlimited or .Limited
    property int kind: Traffic.Unknown
    property bool refreshing: false
    property real usedFraction: 0
    property string remainingLabel
    property string usedLabel
    property string limitLabel
    property bool exhausted: false
    property bool runningLow: false

    signal refresh()

    visible: kind !== Traffic.Unknown
    implicitHeight: visible ? content.implicitHeight + 32 : 0
    radius: 16
    color: AppColors.backgroundVariant

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(26, refreshButton.height)

            Text {
                id: caption
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.traffic.toUpperCase()
                color: AppColors.secondaryGray
                font: TextStyle.font(11, Font.DemiBold)
            }

            FocusButton {
                id: refreshButton
                objectName: "trafficRefreshButton"
                anchors.left: caption.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 10
                label: Strings.trafficRefresh
                interactive: !block.refreshing
                tapMargin: 6
                onClicked: block.refresh()

                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    padding: 2
                    running: block.refreshing
                    visible: block.refreshing
                }
                TintedIcon {
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: !block.refreshing
                    source: "qrc:/assets/icons/refresh.svg"
                    color: AppColors.secondaryGray
                }
            }

            // Made anew each time the quota runs out, so it reads the offer afresh.
            Loader {
                objectName: "trafficTopupLoader"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                active: block.exhausted
                sourceComponent: TrafficTopupButton {}
            }
        }

        Item { width: 1; height: 9 }

        // The used share of the limit.
        Rectangle {
            id: track
            width: parent.width
            height: 9
            radius: height / 2
            color: Qt.alpha("#FFFFFF", 0.10)

            Rectangle {
                objectName: "trafficBarFill"
                height: parent.height
                radius: height / 2
                width: track.width * Math.max(0, Math.min(1, block.usedFraction))
                // Exhausted is a limited quota with less than 5,368,709 bytes left.
                color: block.exhausted ? AppColors.disconnectedRed
                                       : block.runningLow ? AppColors.connectingYellow : AppColors.connectedGreen
                Behavior on width { NumberAnimation { duration: 400 } }
            }
        }

        Item { width: 1; height: 8 }

        Item {
            width: parent.width
            height: Math.max(left.implicitHeight, right.implicitHeight)

            Text {
                id: left
                objectName: "trafficLeftLabel"
                anchors.left: parent.left
                text: block.kind === Traffic.Unlimited ? block.usedLabel : Strings.trafficRemaining.arg(block.remainingLabel)
                color: "#FFFFFF"
                font: TextStyle.monospace(13)
            }
            Text {
                id: right
                objectName: "trafficRightLabel"
                anchors.right: parent.right
                text: block.kind === Traffic.Unlimited ? "∞" : block.limitLabel
                color: AppColors.secondaryGray
                font: TextStyle.monospace(13)
            }
        }
    }
}
