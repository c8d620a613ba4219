import QtQuick
import Corvane

// The routing categories that bypass the VPN, one chip per row of `model` (roles categoryId,
// label, selected).
Column {
    id: chips
    property var model
    // False: the chips are greyed and inert, and a note says why.
    property bool available: true

    signal toggle(string category)

    spacing: 4

    Text {
        width: parent.width
        text: Strings.routing
        color: "#FFFFFF"
        font: TextStyle.font(16, Font.DemiBold)
    }
    Text {
        width: parent.width
        text: Strings.routingHintShort
        color: AppColors.secondaryGray
        font: TextStyle.font(13, Font.Normal)
        wrapMode: Text.Wrap
        bottomPadding: 8
    }

    Flow {
        width: parent.width
        spacing: 8
        opacity: chips.available ? 1 : 0.4

        Repeater {
            model: chips.model
            RoutingChip {
                required property string categoryId
                required label
                required selected
                objectName: "routingChip_" + categoryId
                interactive: chips.available
                onToggled: chips.toggle(categoryId)
            }
        }
    }

    Text {
        objectName: "routingUnavailableNote"
        width: parent.width
        visible: !chips.available
        text: Strings.routingUnavailable
        color: AppColors.secondaryGray
        font: TextStyle.font(12, Font.Normal)
        wrapMode: Text.Wrap
        topPadding: 6
    }
}
