import QtQuick
import Corvane

// The key input of the add-key dialog: the prompt and a key field without an apply button.
//     PlainAddKeyInput { onTextEdited: (text) => dialog.key = text }
Column {
    id: addKey
    property alias text: field.text
    signal textEdited(string text)

    function focusInput() { field.input.forceActiveFocus() }

    spacing: 12

    Text {
        width: parent.width
        text: Strings.pasteKeyToConnect
        color: AppColors.secondaryGray
        font: AppTypography.greeting
        lineHeight: AppTypography.greetingLineHeight
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    PlainKeyField {
        id: field
        width: parent.width
        height: 56
        onEdited: (text) => addKey.textEdited(text)
    }
}
