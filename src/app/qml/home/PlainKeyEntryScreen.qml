import QtQuick
import QtQuick.Layouts
import Corvane

// The home screen while the catalogue has nothing usable: paste a key and apply it. The screen
// never navigates itself; once a key is added the catalogue changes and the home page switches.
Item {
    id: screen
    objectName: "keyEntryScreen"

    property alias keyText: keyField.text

    // KeyEntry ignores a second apply while one runs; nothing on screen shows it.
    function apply() {
        KeyEntry.apply(keyField.text)
    }

    ContentWidth { id: gutters; width: screen.width }

    AppBackground { anchors.fill: parent }

    CorvHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    // Anchored rather than nested in a second layout: a nested layout kept the sizes of its
    // first pass when the page was built inside the root navigator.
    ColumnLayout {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20 + gutters.left
        anchors.rightMargin: 20 + gutters.right
        anchors.topMargin: 48
        anchors.bottomMargin: 24
        spacing: 0

        Text {
            Layout.fillWidth: true
            text: Strings.pasteKeyToConnect
            color: AppColors.secondaryGray
            font: AppTypography.greeting
            lineHeight: AppTypography.greetingLineHeight
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        PlainKeyField {
            id: keyField
            objectName: "keyField"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.preferredHeight: 60
            submitAction: true
            onSubmitted: screen.apply()
        }

        AdKeyButton {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.preferredHeight: implicitHeight
        }

        Item { Layout.fillHeight: true }

        PrivacyFooter { Layout.fillWidth: true }
    }
}
