import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The root: one navigator holding every page, with the message bar and modal dialogs above it.
Item {
    id: root
    width: 480
    height: 820

    // As much of the app theme as the controls carry.
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.primary
    Material.background: AppTheme.dark.pageBackground
    Material.foreground: AppTheme.dark.onColor

    Rectangle {
        anchors.fill: parent
        color: AppTheme.dark.pageBackground
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    // Pages are built anew when the theme changes: all screen state (typed text, open sheets)
    // goes with them. Texts and sizes follow the language and the text scale in place.
    Connections {
        target: AppearanceScope
        function onThemeChanged() {
            navigator.clear(StackView.Immediate)
            navigator.push(gate, {}, StackView.Immediate)
        }
    }

    Component {
        id: gate
        AppGate {}
    }

    UpdateGate {
        anchors.fill: parent
        visible: !ViewHealth.broken

        StackView {
            id: navigator
            objectName: "navigator"
            anchors.fill: parent
            initialItem: gate

            // What had the keyboard when each page above the first was pushed: going back
            // hands it back, so Escape from a page returns to the control that opened it.
            property var focusTrail: []
            property Item focusBack: null
            // The page on top was opened from the keyboard: it shows its focus ring at once.
            property bool openedByKeyboard: false
            onDepthChanged: {
                while (focusTrail.length >= depth)
                    focusBack = focusTrail.pop()
                if (!busy)
                    Qt.callLater(handFocusBack)
            }
            onBusyChanged: if (!busy) handFocusBack()
            // A message with an action stays with the page it was shown on.
            onCurrentItemChanged: AppNavigator.pageChanged()
            // Once the page has gone: the item is hidden while the transition runs.
            function handFocusBack() {
                if (busy)
                    return
                const item = focusBack
                focusBack = null
                root.giveFocusBack(item)
            }
        }
    }

    // Start-up failed so badly that a screen could not reach what it shows: a plain page instead
    // of half a screen.
    Loader {
        anchors.fill: parent
        active: ViewHealth.broken
        sourceComponent: StartupErrorPage {}
    }

    // Modal dialogs opened through the navigator handle; each reports its result back by id.
    // A dialog is a Popup with `signal finished(var result)`, emitted once when it closes.
    Item {
        id: modalLayer
        // The dialogs open now, oldest first.
        property var open: []
        anchors.fill: parent
        z: 10
    }

    MessageBar {
        z: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Connections {
        target: AppNavigator
        function onPushRequested(page, properties) {
            const opener = root.Window.activeFocusItem
            navigator.focusTrail.push(opener)
            navigator.openedByKeyboard = !!opener && opener.focusShown === true
            navigator.push(page, properties)
        }
        // Each dialog closed this way finishes as dismissed.
        function onCloseModalsRequested() {
            for (const popup of modalLayer.open.slice().reverse())
                popup.close()
        }
        function onPopRequested() { if (navigator.depth > 1) navigator.pop() }
        function onModalRequested(id, dialog, properties) {
            const component = Qt.createComponent(dialog)
            if (component.status !== Component.Ready) {
                console.error("cannot open dialog", dialog, component.errorString())
                AppNavigator.completeModal(id, undefined)
                return
            }
            const props = Object.assign({ parent: modalLayer }, properties)
            const focusBefore = root.Window.activeFocusItem
            const popup = component.createObject(modalLayer, props)
            modalLayer.open.push(popup)
            popup.finished.connect(function(result) {
                modalLayer.open = modalLayer.open.filter(p => p !== popup)
                AppNavigator.completeModal(id, result)
                popup.destroy()
                // The keyboard goes back to where it was, e.g. the connect card.
                if (modalLayer.open.length === 0)
                    root.giveFocusBack(focusBefore)
            })
            popup.open()
            // A line on the console, as for message bars, so tests of the whole program can follow.
            console.info("ui: dialog shown:", popup.objectName)
        }
    }

    // Only to an item still shown and usable; otherwise the focus stays where it went.
    function giveFocusBack(item) {
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(Qt.OtherFocusReason)
    }

    Component.onCompleted: AppNavigator.attached = true
    Component.onDestruction: AppNavigator.attached = false
}
