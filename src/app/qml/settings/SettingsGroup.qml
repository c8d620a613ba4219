import QtQuick
import Corvane

// A card of settings rows with a line between each two, indented 56 from the left (past the
// icon tiles) and 16 from the right. Nothing at all without rows.
Item {
    id: group
    default property alias rows: column.data
    // All rows, shown or not: while a page above hides this one, none of them counts as visible.
    readonly property int rowCount: column.children.length

    width: parent ? parent.width : implicitWidth
    implicitHeight: rowCount > 0 ? column.implicitHeight : 0
    visible: rowCount > 0

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: AppColors.backgroundVariant
        border.width: 1
        border.color: AppColors.separator
    }

    Column {
        id: column
        width: parent.width
    }

    Repeater {
        model: Math.max(0, group.rowCount - 1)
        Rectangle {
            required property int index
            // A row a platform leaves out takes no line with it.
            visible: column.children[index + 1] ? column.children[index + 1].visible : false
            x: 56
            y: column.children[index + 1] ? column.children[index + 1].y : 0
            width: group.width - 56 - 16
            height: 1
            color: AppColors.separator
        }
    }
}
