import QtQuick
import Corvane

// The product name, its first letter in the primary colour.
Text {
    readonly property string title: "Corvane VPS"

    text: "<font color=\"" + AppColors.primary + "\">" + title.charAt(0) + "</font>" + title.substring(1)
    textFormat: Text.StyledText
    color: "#FFFFFF"
    font: TextStyle.font(27, Font.DemiBold, true)
    lineHeight: 1.1
    horizontalAlignment: Text.AlignHCenter
    Accessible.name: title
}
