import QtQuick
import QtQuick.Controls
import Corvane

// The home page follows the catalogue: a progress indicator until it has loaded (or while a
// reload has no servers to show meanwhile), then the key-entry screen while the catalogue asks
// for a key, else the connected screen. A reload that keeps servers leaves the screen in place.
Rectangle {
    id: page
    color: AppColors.background

    readonly property bool loading: ServerListView.status === ServerListView.Initial
                                    || (ServerListView.status === ServerListView.Loading
                                        && ServerListView.serverCount === 0)

    BusyIndicator {
        objectName: "homeLoadingIndicator"
        anchors.centerIn: parent
        running: page.loading
        visible: page.loading
    }

    Item {
        id: content
        objectName: "homeContent"
        anchors.fill: parent
        visible: !page.loading

        readonly property bool showsKeyEntry: ServerListView.isGated

        // Both loaders read the gate itself, not showsKeyEntry: when loading ends, the view has
        // already set the gate, but showsKeyEntry would still hold the old one and build the
        // wrong screen for a moment.
        Loader {
            objectName: "connectedScreenLoader"
            anchors.fill: parent
            active: !page.loading && !ServerListView.isGated
            source: "qrc:/qt/qml/Corvane/qml/home/ConnectedScreen.qml"
        }

        Loader {
            objectName: "keyEntryLoader"
            anchors.fill: parent
            active: !page.loading && ServerListView.isGated
            sourceComponent: ResyncOnResume {
                SubscriptionImportOverlay {
                    anchors.fill: parent

                    Loader {
                        anchors.fill: parent
                        source: PlatformHomeConfig.keyEntryScreen
                    }
                }
            }
        }
    }
}
