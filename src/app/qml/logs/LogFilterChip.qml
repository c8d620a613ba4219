import QtQuick
import Corvane

// One toggle chip of the logs filters: selected shows the text and a thin border in the chip's
// colour over a faint fill of it; unselected is grey text alone.
FocusButton {
    id: chip
    property color tone
    property bool selected
    signal toggled()

    implicitWidth: text.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: chip.selected ? Qt.rgba(tone.r, tone.g, tone.b, 0.14) : "transparent"
    border.width: chip.selected ? 1.2 : 0
    border.color: chip.tone

    checkable: true
    checked: selected
    onClicked: chip.toggled()

    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        color: chip.selected ? chip.tone : AppColors.secondaryGray
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
