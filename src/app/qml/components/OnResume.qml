import QtQuick

// Tells when the application comes back to the foreground (active after being anything else).
//     OnResume { onResumed: Traffic.refresh(false) }
QtObject {
    id: watcher

    signal resumed()

    property int lastState: Qt.application.state

    property Connections applicationState: Connections {
        target: Qt.application
        function onStateChanged() {
            const now = Qt.application.state
            if (now === Qt.ApplicationActive && watcher.lastState !== Qt.ApplicationActive)
                watcher.resumed()
            watcher.lastState = now
        }
    }
}
