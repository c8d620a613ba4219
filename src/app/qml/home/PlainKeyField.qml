import QtQuick
import QtQuick.Controls
import Corvane

// A rounded box with one line for a key. With `submitAction` set, Enter submits whatever the
// text is, and an apply button at the right submits when the text is more than white space.
Rectangle {
    id: field
    property bool submitAction: false
    property alias text: input.text
    property alias input: input

    // Every change of the text.
    signal edited(string text)
    signal submitted()

    readonly property bool canApply: input.text.trim().length > 0

    implicitHeight: 60
    radius: 16
    color: AppColors.backgroundVariant

    TextField {
        id: input
        objectName: "keyInput"
        anchors.left: parent.left
        anchors.right: field.submitAction ? applyButton.left : parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: field.submitAction ? 8 : 16
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        background: null
        padding: 0
        verticalAlignment: TextInput.AlignVCenter
        placeholderText: "vless://…"
        placeholderTextColor: AppColors.secondaryGray
        color: "#FFFFFF"
        font: AppTypography.monospace
        selectByMouse: true
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Accessible.name: Strings.pasteKeyToConnect

        onTextChanged: field.edited(text)
        onAccepted: if (field.submitAction) field.submitted()
    }

    FocusButton {
        id: applyButton
        objectName: "applyButton"
        visible: field.submitAction
        enabled: field.canApply
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        radius: 12
        color: "#282B3C"

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: applyButton.enabled
            gradient: PrimaryGradient {}
        }

        label: Strings.applyConfiguration
        onClicked: field.submitted()

        TintedIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            source: "qrc:/assets/icons/arrow_right.svg"
            color: applyButton.enabled ? "#FFFFFF" : AppColors.secondaryGray
        }
    }
}
