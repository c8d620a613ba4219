import QtQuick
import QtQuick.Controls
import Corvane

// The home page follows the catalogue: a progress indicator until it has loaded (or while a
// reload has no servers to show meanwhile), then the home screen. A reload that keeps servers
// leaves the current screen in place.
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

    // The key-entry screen (while the catalogue is gated) and the connected screen take this
    // place once they are built.
    Item {
        objectName: "homeContent"
        anchors.fill: parent
        visible: !page.loading

        readonly property bool showsKeyEntry: page.catalog ? page.catalog.isGated : true
    }
}
