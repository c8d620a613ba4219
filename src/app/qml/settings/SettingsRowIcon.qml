import QtQuick
import Corvane

// The icon of a settings row: white on a small tile of the primary gradient, centred in the
// row's 56 by 48 lead.
Item {
    id: slot
    property url icon

    implicitWidth: 56
    implicitHeight: 48

    Rectangle {
        anchors.centerIn: parent
        width: 28
        height: 28
        radius: 8
        gradient: PrimaryGradient {}

        TintedIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            source: slot.icon
        }
    }
}
