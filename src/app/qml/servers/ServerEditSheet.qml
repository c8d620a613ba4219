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

        FocusButton {
            id: cancelButton
            objectName: "editCancel"
            width: Math.max(cancelText.implicitWidth + 40, 110)
            height: 50
            radius: 14
            color: AppColors.backgroundVariant
            border.width: 1
            border.color: Qt.alpha("#FFFFFF", 0.08)
            label: Strings.cancel
            onClicked: sheet.close()
            Text {
                id: cancelText
                anchors.centerIn: parent
                text: Strings.cancel
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.Medium)
            }
        }
        FocusButton {
            objectName: "editSave"
            width: parent.width - cancelButton.width - parent.spacing
            height: 50
            radius: 14
            gradient: PrimaryGradient {}
            // Opaque: a transparent fill would hide the gradient as well.
            color: AppColors.primaryEnd
            label: Strings.save
            onClicked: sheet.save()
            Text {
                anchors.centerIn: parent
                text: Strings.save
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.DemiBold)
            }
        }
    }
}
