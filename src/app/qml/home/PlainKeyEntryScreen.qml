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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CorvHeader { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20 + gutters.left
            Layout.rightMargin: 20 + gutters.right
            Layout.topMargin: 48
            Layout.bottomMargin: 24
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
}
