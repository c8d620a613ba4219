import QtQuick
import QtQuick.Controls
import Corvane

// The notice of one shipped component: its copyright line, its repository and the whole licence
// as selectable text. Keyboard: arrows and Page Up/Down scroll, Escape closes the page.
FocusScope {
    id: page
    objectName: "licenseDetailPage"

    property int componentIndex: 0
    readonly property var entry: OpenSourceLicenses.components[componentIndex] || ({})

    function close() {
        if (StackView.view)
            StackView.view.pop()
    }
    function scrollBy(dy) {
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY + dy))
    }

    Keys.onEscapePressed: close()
    Keys.onUpPressed: scrollBy(-40)
    Keys.onDownPressed: scrollBy(40)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageUp) {
            scrollBy(-(flick.height - 40))
            event.accepted = true
        } else if (event.key === Qt.Key_PageDown) {
            scrollBy(flick.height - 40)
            event.accepted = true
        }
    }
    StackView.onActivated: {
        page.forceActiveFocus()
        // A line on the console, as for dialogs, so tests of the whole program can follow.
        console.info("ui: page shown:", objectName, page.entry.name, licenseText.length)
    }
    Component.onCompleted: {
        page.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }
    AppBackground { anchors.fill: parent }
    ContentWidth {
        id: gutters
        width: page.width
    }

    DulmaTopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: page.entry.name || ""
        onBack: page.close()
    }

    Flickable {
        id: flick
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column
            x: 16 + gutters.left
            width: flick.width - 32 - gutters.left - gutters.right

            Text {
                width: parent.width
                topPadding: 8
                text: page.entry.copyright || ""
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.DemiBold)
                wrapMode: Text.Wrap
            }
            Item {
                width: 1
                height: 8
            }
            RepoLink {
                objectName: "repoLink"
                width: parent.width
                address: page.entry.repository || ""
            }
            Item {
                width: 1
                height: 16
            }
            TextEdit {
                id: licenseText
                objectName: "licenseText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: true
                persistentSelection: true
                text: OpenSourceLicenses.licenseText(page.componentIndex)
                textFormat: TextEdit.PlainText
                color: Qt.alpha("#FFFFFF", 0.85)
                selectionColor: AppColors.primaryEnd
                selectedTextColor: "#FFFFFF"
                // Monospace, so that the tables and indented blocks of the texts line up; lines
                // wider than the page wrap.
                font: TextStyle.monospace(12)
                wrapMode: TextEdit.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: page.entry.name || ""
            }
        }
    }
}
