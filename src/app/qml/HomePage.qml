import QtQuick
import QtQuick.Controls
import Corvane

// The home page follows the catalogue: a progress indicator until it has loaded (or while a
// reload has no servers to show meanwhile), then the key-entry screen while the catalogue asks
// for a key, else the connected screen. A reload that keeps servers leaves the screen in place.
Rectangle {
    id: page
    color: AppColors.background

    // Undefined when the registry cannot build the bloc.
    readonly property var catalog: ServerSelectionBloc.state
    readonly property bool loading: !catalog || catalog.status === "initial"
                                    || (catalog.status === "loading" && catalog.serverCount === 0)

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

        readonly property bool showsKeyEntry: page.catalog ? page.catalog.isGated : true

        Loader {
            objectName: "connectedScreenLoader"
            anchors.fill: parent
            active: !page.loading && !content.showsKeyEntry
            source: "qrc:/qt/qml/Corvane/qml/home/ConnectedScreen.qml"
        }

        Loader {
            objectName: "keyEntryLoader"
            anchors.fill: parent
            active: !page.loading && content.showsKeyEntry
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
