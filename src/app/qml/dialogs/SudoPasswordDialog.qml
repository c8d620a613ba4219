import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Asks for the administrator password that starts the tunnel as root. Finishes with the typed
// text on OK (which may be empty) and with null on Cancel or Escape. A tap outside does nothing.
ModalDialog {
    id: dialog
    objectName: "sudoPasswordDialog"

    result: null

    function finish(answer) {
        result = answer
        close()
    }

    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 360) - 48)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 24

    onOpened: passwordField.forceActiveFocus()

    background: Rectangle {
        radius: 16
        color: AppColors.backgroundVariant
        border.color: AppColors.separator
    }

    contentItem: ColumnLayout {
        spacing: 16

        Label {
            objectName: "sudoPasswordTitle"
            Layout.fillWidth: true
            text: Strings.systemPasswordRequired
            color: AppTheme.dark.onColor
            font: AppTheme.dark.titleMedium
            wrapMode: Text.Wrap
        }

        TextField {
            id: passwordField
            objectName: "sudoPasswordField"
            Layout.fillWidth: true
            placeholderText: Strings.adminPassword
            echoMode: TextInput.Password
            passwordCharacter: "•"
            color: AppTheme.dark.onColor
            placeholderTextColor: AppColors.secondaryGray
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            onAccepted: dialog.finish(text)
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                objectName: "sudoPasswordCancel"
                text: Strings.cancel
                flat: true
                onClicked: dialog.finish(null)
            }

            Button {
                objectName: "sudoPasswordOk"
                text: "OK"
                highlighted: true
                Material.accent: AppColors.primary
                onClicked: dialog.finish(passwordField.text)
            }
        }
    }
}
