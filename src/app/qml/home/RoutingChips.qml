import QtQuick
import Corvane

// The routing categories that bypass the VPN, as four chips.
Column {
    id: chips
    // Category identifiers in display order, and the chosen ones.
    property var categories: []
    property var selected: []

    signal toggle(string category)

    readonly property var labels: ({
        ads: Strings.routingCategoryAds,
        russian: Strings.routingCategoryRussian,
        banks: Strings.routingCategoryBanks,
        adult: Strings.routingCategoryAdult
    })

    spacing: 4

    Text {
        width: parent.width
        text: Strings.routing
        color: "#FFFFFF"
        font: AppTypography.font(16, Font.DemiBold)
    }
    Text {
        width: parent.width
        text: Strings.routingHintShort
        color: AppColors.secondaryGray
        font: AppTypography.font(13, Font.Normal)
        wrapMode: Text.Wrap
        bottomPadding: 8
    }

    Flow {
        width: parent.width
        spacing: 8

        Repeater {
            model: chips.categories
            RoutingChip {
                required property string modelData
                objectName: "routingChip_" + modelData
                label: chips.labels[modelData]
                selected: chips.selected.indexOf(modelData) >= 0
                onToggled: chips.toggle(modelData)
            }
        }
    }
}
