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

    Component.onCompleted: {
        // When the registry cannot build the bloc, QML holds a bare type object in its place.
        if (typeof ServerSelectionBloc.catalogStarted === "function")
            ServerSelectionBloc.catalogStarted()
    }
}
