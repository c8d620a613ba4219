import QtQuick
import Corvane

// One toggle chip of the logs filters: selected shows the text and a thin border in the chip's
// colour over a faint fill of it; unselected is grey text alone.
Rectangle {
    id: chip
    property string label
    property color tone
    property bool selected
    signal toggled()

    implicitWidth: text.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: chip.selected ? Qt.rgba(tone.r, tone.g, tone.b, 0.14) : "transparent"
    border.width: chip.selected ? 1.2 : 0
    border.color: chip.tone

    activeFocusOnTab: true
    Keys.onSpacePressed: chip.toggled()
    Keys.onReturnPressed: chip.toggled()
    Keys.onEnterPressed: chip.toggled()

    Accessible.role: Accessible.Button
    Accessible.name: chip.label
    Accessible.checkable: true
    Accessible.checked: chip.selected
    Accessible.onPressAction: chip.toggled()
    Accessible.onToggleAction: chip.toggled()

    // Keyboard focus ring, outside the chip so it never reads as "selected".
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: "#FFFFFF"
        opacity: 0.6
        visible: chip.activeFocus
    }

    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        color: chip.selected ? chip.tone : AppColors.secondaryGray
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.toggled()
    }
}
