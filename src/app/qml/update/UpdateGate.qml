import QtQuick
import Corvane

// Wraps the navigator of the root: its content is always shown, and when an update is required
// the update dialog opens over the root navigator.
//     UpdateGate { anchors.fill: parent; StackView { anchors.fill: parent } }
Item {
    id: gate
    objectName: "updateGate"

    // The dialog is open / an optional update was postponed for this run.
    readonly property bool showing: controller.showing
    readonly property bool dismissed: controller.dismissed

    property UpdateGateController controller: UpdateGateController {}
}
