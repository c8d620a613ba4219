import QtQuick
import Corvane

// One routing category: a toggle button that shows whether it is chosen.
FocusButton {
    id: chip
    property bool selected: false

    signal toggled()

    implicitWidth: text.implicitWidth + 28
    implicitHeight: 34

    radius: 13
    checkable: true
    checked: selected
    onClicked: chip.toggled()

    // Selected: a ring in the primary gradient around a fill of the primary tint.
    Rectangle {
        anchors.fill: parent
        radius: 13
        visible: chip.selected
        gradient: PrimaryGradient {}
    }
    Rectangle {
        objectName: "chipFill"
        anchors.fill: parent
        anchors.margins: chip.selected ? 1.5 : 0
        radius: chip.selected ? 11.5 : 13
        color: chip.selected ? Qt.tint(AppColors.background, Qt.alpha(AppColors.primary, 0.16)) : AppColors.backgroundVariant
        border.width: chip.selected ? 0 : 1
        border.color: Qt.alpha("#FFFFFF", 0.09)
    }

    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        color: chip.selected ? "#FFFFFF" : AppColors.secondaryGray
        font: TextStyle.font(13, chip.selected ? Font.DemiBold : Font.Medium)
    }
}
