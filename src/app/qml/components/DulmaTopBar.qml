import QtQuick
import Corvane

// The top bar of secondary pages: a back button, the title in the middle and the page's own
// actions at the right (children of the bar go there).
//     DulmaTopBar { title: Strings.settings; onBack: AppNavigator.pop() }
Rectangle {
    id: bar
    property string title
    default property alias actions: trailing.data

    signal back()

    implicitHeight: 60
    color: AppColors.background

    FocusButton {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 5
        color: AppColors.backgroundVariant

        label: Strings.back
        onClicked: bar.back()

        Image {
            anchors.fill: parent
            anchors.margins: 5
            source: "qrc:/assets/icons/arrow_left.svg"
            sourceSize: Qt.size(52, 52)
            fillMode: Image.PreserveAspectFit
        }
    }

    Text {
        anchors.left: backButton.right
        anchors.right: trailing.left
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: "#FFFFFF"
        font: AppTheme.dark.titleMedium
        lineHeight: AppTheme.dark.titleMediumLineHeight
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        // As wide as the back button's side when empty, so the title stays centred. Left to
        // right, so that Tab meets the actions in the order they are seen.
        width: Math.max(implicitWidth, 42)
    }
}
