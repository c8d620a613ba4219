import QtQuick
import QtQuick.Controls
import Corvane

// The server's name and key, to change. Save gives both trimmed through `saved`; cancel, Escape
// or a press outside give nothing.
BottomSheet {
    id: sheet
    objectName: "serverEditSheet"
    property string serverName
    property string link

    signal saved(string name, string key)

    function save() {
        const name = nameField.text.trim()
        const key = keyField.text.trim()
        close()
        saved(name, key)
    }

    onOpened: nameField.input.forceActiveFocus()

    Text {
        width: parent.width
        text: Strings.serverConfiguration
        color: "#FFFFFF"
        font: AppTypography.font(17, Font.DemiBold)
        elide: Text.ElideRight
    }
    Item { width: 1; height: 16 }
    SheetField {
        id: nameField
        objectName: "editName"
        width: parent.width
        label: Strings.name
        text: sheet.serverName
    }
    Item { width: 1; height: 14 }
    SheetField {
        id: keyField
        objectName: "editKey"
        width: parent.width
        label: Strings.key
        multiLine: true
        text: sheet.link
    }
    Item { width: 1; height: 20 }
    Row {
        width: parent.width
        spacing: 10

        Rectangle {
            id: cancelButton
            objectName: "editCancel"
            width: Math.max(cancelText.implicitWidth + 40, 110)
            height: 50
            radius: 14
            color: AppColors.backgroundVariant
            border.width: activeFocus ? 1.5 : 1
            border.color: activeFocus ? Qt.alpha("#FFFFFF", 0.6) : Qt.alpha("#FFFFFF", 0.08)
            activeFocusOnTab: true
            Keys.onReturnPressed: sheet.close()
            Keys.onSpacePressed: sheet.close()
            Accessible.role: Accessible.Button
            Accessible.name: Strings.cancel
            Accessible.onPressAction: sheet.close()
            Text {
                id: cancelText
                anchors.centerIn: parent
                text: Strings.cancel
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.Medium)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.close()
            }
        }
        Rectangle {
            objectName: "editSave"
            width: parent.width - cancelButton.width - parent.spacing
            height: 50
            radius: 14
            gradient: PrimaryGradient {}
            border.width: activeFocus ? 1.5 : 0
            border.color: "#FFFFFF"
            activeFocusOnTab: true
            Keys.onReturnPressed: sheet.save()
            Keys.onSpacePressed: sheet.save()
            Accessible.role: Accessible.Button
            Accessible.name: Strings.save
            Accessible.onPressAction: sheet.save()
            Text {
                anchors.centerIn: parent
                text: Strings.save
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.DemiBold)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.save()
            }
        }
    }
}
