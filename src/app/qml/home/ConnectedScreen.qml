import QtQuick
import Corvane

// The home screen once the catalogue holds servers: the connect card, the current server, the
// traffic quota and the platform's extra sections (routing choices on the desktop).
Item {
    id: screen
    objectName: "connectedScreen"

    function openServers() {
        AppNavigator.push("qrc:/qt/qml/Corvane/qml/servers/ChooseServerPage.qml")
    }

    Component.onCompleted: {
        Traffic.load()
        Traffic.refresh(false)
    }

    OnResume {
        onResumed: {
            Traffic.refresh(false)
            VpnConnection.resyncStatus()
        }
    }

    ContentWidth { id: gutters; width: screen.width }

    AppBackground { anchors.fill: parent }

    CorvHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    Column {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        anchors.leftMargin: 20 + gutters.left
        anchors.rightMargin: 20 + gutters.right
        spacing: 12

        ConnectionPowerRow {
            width: parent.width
            railState: VpnConnection.rail
            durationText: VpnConnection.durationText
            onToggle: VpnConnection.toggle()
        }

        CurrentServerRow {
            width: parent.width
            current: ServerListView.current
            onTapped: screen.openServers()
        }

        // Hidden while the quota is unknown, and then the column leaves no gap for it.
        TrafficBlock {
            width: parent.width
            kind: Traffic.quotaKind
            refreshing: Traffic.isRefreshing
            usedFraction: Traffic.usedFraction
            remainingLabel: Traffic.remainingLabel
            usedLabel: Traffic.usedLabel
            limitLabel: Traffic.limitLabel
            exhausted: Traffic.isExhausted
            runningLow: Traffic.isRunningLow
            onRefresh: Traffic.refresh(false)
        }

        Repeater {
            model: PlatformHomeConfig.connectedSections
            Loader {
                required property url modelData
                width: parent.width
                source: modelData
            }
        }
    }
}
