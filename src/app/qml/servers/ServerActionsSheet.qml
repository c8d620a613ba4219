import QtQuick
import QtQuick.Controls
import Corvane

// What can be done with one server: edit or delete it. `chosen` gives "edit" or "delete";
// closing the sheet any other way gives nothing.
BottomSheet {
    id: sheet
    objectName: "serverActionsSheet"
    property string serverId
    property string serverName
    property string link

    signal chosen(string action)

    function choose(action) {
        close()
        chosen(action)
    }

    onOpened: editTile.forceActiveFocus()

    Text {
        objectName: "sheetServerName"
        width: parent.width
        text: sheet.serverName
        color: "#FFFFFF"
        font: AppTypography.font(15, Font.DemiBold)
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Item { width: 1; height: 8 }
    Flickable {
        objectName: "sheetLink"
        width: parent.width
        height: Math.min(linkText.implicitHeight, 120)
        contentHeight: linkText.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}
        Text {
            id: linkText
            width: parent.width
            text: sheet.link
            color: AppColors.secondaryGray
            font: AppTypography.font(12)
            lineHeight: 1.4
            wrapMode: Text.WrapAnywhere
        }
    }
    Item { width: 1; height: 18 }
    ActionTile {
        id: editTile
        objectName: "editAction"
        width: parent.width
        icon: "qrc:/assets/icons/pencil.svg"
        label: Strings.editConfiguration
        KeyNavigation.down: deleteTile
        onActivated: sheet.choose("edit")
    }
    Item { width: 1; height: 8 }
    ActionTile {
        id: deleteTile
        objectName: "deleteAction"
        width: parent.width
        icon: "qrc:/assets/icons/bin.svg"
        label: Strings.deleteServer
        tone: AppColors.disconnectedRed
        KeyNavigation.up: editTile
        onActivated: sheet.choose("delete")
    }
}
