import QtQuick
import Corvane

// One row of the logs list: a session divider (time, then the label centred in bold white) or
// an entry (time, source and the wrapping message, source and message in the level colour).
// The list selects text across rows; a row shows its part of that selection.
Item {
    id: row
    required property int index
    required property string timeLabel
    required property string sourceName
    required property string message
    required property bool isSession
    required property color levelColor
    required property real sequence

    // Set by the list: the ordered selection bounds (sequence, position; -1 = start of a row).
    property var selection: null

    readonly property int timeWidth: 62
    readonly property int sourceWidth: 86
    readonly property int sidePadding: 12

    width: ListView.view ? ListView.view.width : 400
    height: Math.max(plain.contentHeight, 16) + 6

    // The whole row counts as selected from its start: time and source show it too.
    property bool prefixSelected: false
    Rectangle {
        x: row.sidePadding - 2
        y: 2
        width: (row.isSession ? row.timeWidth : row.timeWidth + row.sourceWidth) - 4
        height: 16
        radius: 2
        color: Qt.rgba(AppColors.primaryEnd.r, AppColors.primaryEnd.g, AppColors.primaryEnd.b, 0.35)
        visible: row.prefixSelected
    }

    Text {
        id: time
        x: row.sidePadding
        y: 3
        width: row.timeWidth
        text: row.timeLabel
        color: "#7C7F90"
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 12
    }
    Text {
        x: row.sidePadding + row.timeWidth
        y: 3
        width: row.sourceWidth - 6
        visible: !row.isSession
        text: row.sourceName
        color: row.levelColor
        elide: Text.ElideRight
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 12
    }
    // The message as plain text; a text editor (which can show a selection and find the
    // character under the mouse) takes its place only in rows the user selects in, since it
    // costs several times as much to lay out and rows arrive by the hundred.
    Text {
        id: plain
        x: row.isSession ? row.sidePadding + row.timeWidth : row.sidePadding + row.timeWidth + row.sourceWidth
        y: 3
        width: row.width - x - row.sidePadding
        visible: !editor.item
        text: row.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: row.isSession ? Text.AlignHCenter : Text.AlignLeft
        color: row.isSession ? "#FFFFFF" : row.levelColor
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 12
        font.bold: row.isSession
    }

    readonly property bool inSelection: row.selection !== null && row.sequence >= row.selection.startSeq
                                        && row.sequence <= row.selection.endSeq
    property bool wantsEditor: false
    Loader {
        id: editor
        x: plain.x
        y: plain.y
        width: plain.width
        active: row.inSelection || row.wantsEditor
        onLoaded: row.applySelection()
        sourceComponent: TextEdit {
            objectName: "logMessage"
            width: plain.width
            text: row.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            horizontalAlignment: plain.horizontalAlignment
            color: plain.color
            selectedTextColor: color
            selectionColor: Qt.rgba(AppColors.primaryEnd.r, AppColors.primaryEnd.g, AppColors.primaryEnd.b, 0.35)
            font: plain.font
        }
    }

    // Character position under a point of this row: -1 left of the message.
    function positionAt(px, py) {
        if (px < plain.x)
            return -1
        row.wantsEditor = true
        return editor.item.positionAt(px - plain.x, py - plain.y)
    }

    function applySelection() {
        const s = row.selection
        const edit = editor.item
        // Read the bounds here: the inSelection binding may not have caught up yet.
        if (!s || row.sequence < s.startSeq || row.sequence > s.endSeq) {
            prefixSelected = false
            if (edit)
                edit.deselect()
            return
        }
        const from = row.sequence === s.startSeq ? s.startPos : -1
        const to = row.sequence === s.endSeq ? s.endPos : row.message.length
        prefixSelected = from < 0 && to >= 0
        if (!edit)
            return
        if (to < 0) {
            edit.deselect()
            return
        }
        edit.select(Math.max(from, 0), Math.min(to, edit.length))
    }
    onSelectionChanged: applySelection()
    Component.onCompleted: applySelection()
}
