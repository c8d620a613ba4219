import QtQuick
import Corvane

// Shows its child unchanged; while it exists, each return of the application to the
// foreground refreshes the subscription from its saved address.
Item {
    id: resync
    default property alias content: holder.data

    property int lastState: Qt.application.state

    Item {
        id: holder
        anchors.fill: parent
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            const now = Qt.application.state
            if (now === Qt.ApplicationActive && resync.lastState !== Qt.ApplicationActive)
                HomeScreen.resyncSubscription()
            resync.lastState = now
        }
    }
}
