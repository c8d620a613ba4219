import QtQuick
import Corvane

// One row of the server list: a server, or "Fastest" in its own form. The left part (picture and
// title) takes the tap; the menu button at the right opens the row's actions.
Item {
    id: row
    property bool fastestForm: false
    // Fastest form: whether it knows where it went last time.
    property bool hasServer: true
    property string name
    property string countryCode
    // A ServerListModel.Ping value.
    property int ping: ServerListModel.Unknown
    property bool selected: false
    property bool hasMenu: !fastestForm
    property real topRadius: 20
    property real bottomRadius: 20
    // Keyboard focus is on this row.
    property bool current: false

    signal tapped()
    signal menuRequested()

    implicitHeight: 60

    readonly property string title: hasServer ? name : Strings.fastest

    readonly property color fill: ping === ServerListModel.Ok
                                  ? Qt.tint(AppColors.backgroundVariant, Qt.alpha(AppColors.connectedGreen, 0.09))
                                  : ping === ServerListModel.Fail
                                    ? Qt.tint(AppColors.backgroundVariant, Qt.alpha(AppColors.disconnectedRed, 0.10))
                                    : AppColors.backgroundVariant

    RoundedPanel {
        objectName: "rowBackground"
        anchors.fill: parent
        topRadius: row.topRadius
        bottomRadius: row.bottomRadius
        color: row.fill
        ringWidth: row.selected ? 1.5 : 0
        ringBegin: AppColors.primaryBegin
        ringEnd: AppColors.primaryEnd
    }
    // Where the keyboard is: the list walks its rows itself and marks the current one.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        visible: row.current
        radius: Math.min(row.topRadius, row.bottomRadius)
        color: "transparent"
        // The keyboard focus ring, in the accent colour as on every control.
        border.width: 2
        border.color: AppColors.primary
    }

    FocusButton {
        id: left
        objectName: "rowTapArea"
        activeFocusOnTab: false
        showFocus: false
        label: row.fastestForm && row.hasServer ? Strings.fastest + ", " + row.name : row.title
        checkable: true
        checked: row.selected
        onClicked: row.tapped()
        anchors.left: parent.left
        anchors.right: right.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        CountryFlag {
            id: flag
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            countryCode: row.hasServer ? row.countryCode : ""
            backdrop: row.fill
        }

        Column {
            anchors.left: flag.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                objectName: "fastestCaption"
                width: parent.width
                visible: row.fastestForm && row.hasServer
                text: Strings.fastest.toUpperCase()
                color: AppColors.secondaryGray
                font: AppTypography.font(11, Font.DemiBold)
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowTitle"
                width: parent.width
                text: row.title
                color: "#FFFFFF"
                font: AppTypography.font(15, Font.DemiBold)
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }

    Row {
        id: right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        PingDot {
            objectName: "rowPingDot"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.hasServer
            status: row.ping
        }
        FocusButton {
            objectName: "menuButton"
            visible: row.hasMenu
            width: 38
            height: 44
            activeFocusOnTab: false
            label: Strings.serverActions
            onClicked: row.menuRequested()

            Image {
                anchors.centerIn: parent
                width: 18
                height: 18
                sourceSize: Qt.size(36, 36)
                source: "qrc:/assets/icons/more_vertical.svg"
            }
        }
        Item {
            visible: !row.hasMenu
            width: 12
            height: 1
        }
    }
}
