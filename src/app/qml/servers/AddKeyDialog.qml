import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// Adds a key from the server list. The typed text is applied exactly as typed; the outcome's
// message shows in the message bar, and the dialog closes when the key was added. A press on
// the dimmed backdrop or Escape closes it.
Popup {
    id: dialog
    objectName: "add_key_modal"
    property string key: ""
    readonly property bool busy: KeyEntry.busy

    function submit() {
        if (busy)
            return
        KeyEntry.apply(key)
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width - 28 : 452
    x: 14
    y: parent ? Math.max(60, (parent.height - height) / 2) : 60
    height: Math.min(content.implicitHeight + 48, parent ? parent.height - 120 : 700)
    padding: 24

    Overlay.modal: Rectangle { color: Qt.alpha(AppColors.background, 0.70) }

    background: Rectangle {
        color: AppColors.background
        radius: 24
        border.width: 1
        border.color: Qt.alpha("#FFFFFF", 0.09)
    }

    Connections {
        target: KeyEntry
        function onApplied(success, message) {
            if (success)
                dialog.close()
        }
    }

    onOpened: {
        if (input.item)
            input.item.focusInput()
    }
    onClosed: destroy()

    contentItem: Column {
        id: content
        spacing: 0

        Text {
            width: parent.width
            text: Strings.newServer
            color: "#FFFFFF"
            font: AppTypography.font(18, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Item { width: 1; height: 6 }
        Loader {
            id: input
            width: parent.width
            source: PlatformHomeConfig.addKeyInput
            onLoaded: item.width = Qt.binding(() => input.width)
        }
        Connections {
            target: input.item
            ignoreUnknownSignals: true
            function onTextEdited(text) { dialog.key = text }
        }
        Item { width: 1; height: 14 }
        FocusButton {
            id: submitButton
            objectName: "addKeySubmit"
            width: parent.width
            height: 54
            radius: 16
            gradient: PrimaryGradient {}
            // Opaque: a transparent fill would hide the gradient as well.
            color: AppColors.primaryEnd
            label: Strings.addKey
            interactive: !dialog.busy
            onClicked: dialog.submit()

            Text {
                anchors.centerIn: parent
                visible: !dialog.busy
                text: Strings.addKey
                color: "#FFFFFF"
                font: AppTypography.font(16, Font.DemiBold)
            }
            BusyIndicator {
                objectName: "addKeySpinner"
                anchors.centerIn: parent
                width: 30
                height: 30
                visible: dialog.busy
                running: dialog.busy
                Material.accent: "#FFFFFF"
            }
        }
    }
}
