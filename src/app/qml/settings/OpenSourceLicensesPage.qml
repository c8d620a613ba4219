import QtQuick
import QtQuick.Controls
import Corvane

// The open-source software shipped with the program; a row opens its licence.
FocusScope {
    id: page
    objectName: "licensesPage"

    function close() {
        if (StackView.view)
            StackView.view.pop()
    }
    function reveal(item) {
        // Only once the page is in place: while it is built the rows are not laid out yet.
        if (page.StackView.status !== StackView.Active || flick.height <= 0)
            return
        // Focus moves on a shown page only by the keyboard (taps do not take it).
        page.walking = true
        const top = item.mapToItem(column, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 8)
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, top + item.height - flick.height + 8)
    }

    // The keyboard, not the mouse, moved last: only then is the focused row outlined.
    property bool walking: false
    Keys.onPressed: (event) => {
        page.walking = true
        event.accepted = false
    }
    Keys.onEscapePressed: close()
    // Opened from the keyboard: the ring shows on the first row at once.
    StackView.onActivating: if (StackView.view && StackView.view.openedByKeyboard === true) page.walking = true
    StackView.onActivated: {
        page.forceActiveFocus()
        // A line on the console, as for dialogs, so tests of the whole program can follow.
        console.info("ui: page shown:", objectName)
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
        title: Strings.licenses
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
            spacing: 10

            Text {
                width: parent.width
                topPadding: 8
                bottomPadding: 6
                text: Strings.licensesIntro
                color: AppColors.secondaryGray
                font: AppTypography.font(14, Font.Normal)
                wrapMode: Text.Wrap
            }

            Repeater {
                id: rows
                model: OpenSourceLicenses.components
                onItemAdded: (index, item) => { if (index === 0) item.forceActiveFocus() }
                LicenseRow {
                    required property var modelData
                    required property int index
                    objectName: "licenseRow" + index
                    entry: modelData
                    onActivated: AppNavigator.push("qrc:/qt/qml/Corvane/qml/settings/LicenseDetailPage.qml",
                                                   { componentIndex: index })
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
            }
        }
    }
}
