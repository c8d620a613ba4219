import QtQuick
import Corvane

// Wraps the home route and acts on deep links while it is shown: imports the subscription of a
// configure link and toggles the connection on a toggle link. The content is shown unchanged.
Item {
    id: wrapper

    // The listener itself, for whoever needs to know whether a deep-link import runs.
    readonly property alias listener: listener

    DeeplinkListener {
        id: listener
    }

    Component.onCompleted: listener.appear()
    Component.onDestruction: listener.disappear()
}
