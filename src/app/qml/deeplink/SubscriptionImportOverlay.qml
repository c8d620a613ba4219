import QtQuick
import QtQuick.Controls
import Corvane

// Wraps the key-entry screen: while a subscription is being imported a layer of the page
// background covers it with a spinner and a line of text, and takes every pointer event.
Item {
    id: overlay

    // Follows the import service; a test may set it directly.
    property bool importing: SubscriptionImport.isImporting

    // Children go under the layer.
    default property alias content: contentHolder.data

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    Item {
        objectName: "importLayer"
        anchors.fill: parent
        z: 100
        visible: overlay.importing

        Rectangle {
            anchors.fill: parent
            color: AppTheme.dark.pageBackground
            opacity: 0.82
        }

        // Swallows clicks, presses, wheel and hover so nothing reaches the screen beneath.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: function(wheel) { wheel.accepted = true }
        }

        Column {
            anchors.centerIn: parent
            spacing: 16

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: overlay.importing
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.importingSubscription
                color: AppTheme.dark.onColor
                font: TextStyle.font(14, Font.Medium)
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
