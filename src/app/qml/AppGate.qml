import QtQuick
import Corvane

// Decides which home screen is shown. Every creation (at start, and again whenever the root
// rebuilds its pages) asks the catalogue to load; the home page then follows the selection state.
Item {
    DeeplinkConfigureListener {
        anchors.fill: parent

        HomePage {
            anchors.fill: parent
        }
    }

    Component.onCompleted: ServerListView.start()
}
