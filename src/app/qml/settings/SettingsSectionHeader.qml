import QtQuick
import Corvane

// The upper-case title above a group of settings rows.
Item {
    id: header
    property string title

    width: parent ? parent.width : implicitWidth
    implicitHeight: 22 + label.implicitHeight + 9

    Text {
        id: label
        y: 22
        width: parent.width
        text: header.title.toUpperCase()
        color: AppColors.secondaryGray
        font.family: AppTypography.family
        font.pixelSize: 12 * AppTypography.textScale
        font.weight: Font.DemiBold
        font.letterSpacing: 1.4
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: header.title
    }
}
