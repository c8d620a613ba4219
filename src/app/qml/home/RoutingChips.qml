import QtQuick
import Corvane

// The routing categories that bypass the VPN, one chip per row of `model` (roles categoryId,
// label, selected).
Column {
    id: chips
    property var model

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

        Repeater {
            model: chips.model
            RoutingChip {
                required property string categoryId
                required label
                required selected
                objectName: "routingChip_" + categoryId
                onToggled: chips.toggle(categoryId)
            }
        }
    }
}
