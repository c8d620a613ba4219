import QtQuick
import QtQuick.Controls
import Corvane

// Wraps the key-entry screen: while a subscription is being imported a layer of the page
// background covers it with a spinner and a line of text, and takes every pointer event; the
// keyboard cannot reach the screen either (Enter in the key field must not apply a key meanwhile).
Item {
    id: overlay

    // Follows the import service; a test may set it directly.
    property bool importing: SubscriptionImport.isImporting

    // Children go under the layer.
    default property alias content: contentHolder.data

    // The item that had the keyboard when the import began gets it back afterwards.
    property Item focusBefore: null

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === contentHolder)
                return true
        }
        return false
    }
    onImportingChanged: {
        if (importing) {
            const item = Window.activeFocusItem
            focusBefore = holds(item) ? item : null
        } else if (focusBefore) {
            focusBefore.forceActiveFocus()
            focusBefore = null
        }
    }

    Item {
        id: contentHolder
        anchors.fill: parent
        enabled: !overlay.importing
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
