import QtQuick
import Corvane

// The home screen once the catalogue holds servers: the connect card, the current server, the
// traffic quota and the platform's extra sections (routing choices on the desktop).
Item {
    id: screen
    objectName: "connectedScreen"

    readonly property var vpn: VpnBloc.state
    readonly property string railState: vpn ? HomeScreen.powerRailState(vpn) : "off"
    readonly property bool hasTraffic: typeof TrafficCubit.load === "function"

    property int lastAppState: Qt.application.state

    function toggleConnection() {
        if (TunnelService)
            TunnelService.toggleConnection()
    }

    function openServers() {
        AppNavigator.push("qrc:/qt/qml/Corvane/qml/servers/ChooseServerPage.qml")
    }

    Component.onCompleted: {
        if (hasTraffic) {
            TrafficCubit.load()
            TrafficCubit.refresh(false)
        }
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            const now = Qt.application.state
            if (now === Qt.ApplicationActive && screen.lastAppState !== Qt.ApplicationActive) {
                if (screen.hasTraffic)
                    TrafficCubit.refresh(false)
                if (TunnelService)
                    TunnelService.resyncStatus()
            }
            screen.lastAppState = now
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
            railState: screen.railState
            durationText: TunnelService && typeof TunnelService.durationText === "string" ? TunnelService.durationText
                                                                                         : "00:00:00"
            onToggle: screen.toggleConnection()
        }

        CurrentServerRow {
            width: parent.width
            current: ServerListView.current
            onTapped: screen.openServers()
        }

        // Hidden while the quota is unknown, and then the column leaves no gap for it.
        TrafficBlock {
            width: parent.width
            kind: screen.hasTraffic ? TrafficCubit.quotaKind : "unknown"
            refreshing: screen.hasTraffic && TrafficCubit.isRefreshing
            usedFraction: screen.hasTraffic ? TrafficCubit.usedFraction : 0
            remainingLabel: screen.hasTraffic ? TrafficCubit.remainingLabel : ""
            usedLabel: screen.hasTraffic ? TrafficCubit.usedLabel : ""
            limitLabel: screen.hasTraffic ? TrafficCubit.limitLabel : ""
            exhausted: screen.hasTraffic && TrafficCubit.isExhausted
            runningLow: screen.hasTraffic && TrafficCubit.isRunningLow
            onRefresh: TrafficCubit.refresh(false)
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
