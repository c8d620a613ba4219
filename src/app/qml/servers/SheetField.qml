import QtQuick
import QtQuick.Controls
import Corvane

// A labelled input of the edit sheet: one line, or up to four lines that scroll beyond.
// Tab moves on in both; Enter in the one-line input does nothing.
Column {
    id: field
    property string label
    property bool multiLine: false
    property alias text: area.text
    property alias input: area

    spacing: 8

    function moveFocus(forward) {
        const next = area.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Text {
        text: field.label
        color: AppColors.secondaryGray
        font: AppTypography.font(13, Font.Medium)
    }
    Rectangle {
        readonly property real lineHeight: area.font.pixelSize * 1.3
        width: parent.width
        height: field.multiLine ? Math.min(Math.max(area.contentHeight, lineHeight) + 26, 4 * lineHeight + 26) : 46
        radius: 14
        color: AppColors.backgroundVariant
        border.width: 1
        border.color: area.activeFocus ? Qt.alpha(AppColors.primaryBegin, 0.8) : Qt.alpha("#FFFFFF", 0.08)

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: field.multiLine ? 13 : 0
            anchors.bottomMargin: field.multiLine ? 13 : 0
            contentHeight: area.contentHeight
            contentWidth: width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: field.multiLine

            TextEdit {
                id: area
                width: scroller.width
                height: field.multiLine ? Math.max(contentHeight, scroller.height) : scroller.height
                verticalAlignment: field.multiLine ? TextEdit.AlignTop : TextEdit.AlignVCenter
                color: "#FFFFFF"
                selectionColor: AppColors.primary
                font: field.multiLine ? AppTypography.monospaceFont(13) : AppTypography.font(15)
                wrapMode: field.multiLine ? TextEdit.WrapAnywhere : TextEdit.NoWrap
                selectByMouse: true
                activeFocusOnTab: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhNoAutoUppercase
                cursorDelegate: Rectangle { width: 2; color: AppColors.primaryBegin; visible: area.cursorVisible }
                Accessible.role: Accessible.EditableText
                Accessible.name: field.label
                Keys.onTabPressed: field.moveFocus(true)
                Keys.onBacktabPressed: field.moveFocus(false)
                Keys.onReturnPressed: (event) => { event.accepted = !field.multiLine }
                Keys.onEnterPressed: (event) => { event.accepted = !field.multiLine }
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < scroller.contentY)
                        scroller.contentY = cursorRectangle.y
                    else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height
                }
            }
        }
    }
}
