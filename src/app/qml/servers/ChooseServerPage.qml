import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The server list: pick a server or "Fastest", check which servers of a group answer, reload the
// catalogue, add a key, edit or delete a server. Everything shown comes from ServerListView.
// Keyboard: arrows and Tab walk the list, Enter picks, the menu key or Shift+F10 opens a row's
// actions, Escape closes the page.
Item {
    id: page
    objectName: "chooseServerPage"

    readonly property bool ready: ServerListView.status === ServerListView.Ready
    readonly property bool loading: ServerListView.status === ServerListView.Loading
    property alias list: list
    // Sheets and dialogs open over the page.
    property var popups: []
    // The keyboard, not the mouse, moved last: only then is the current row outlined.
    property bool walking: false

    function close() {
        if (StackView.view)
            StackView.view.pop()
    }
    function pickServer(serverId) {
        ServerListView.pick(serverId)
        close()
    }
    function pickFastest() {
        ServerListView.pickFastest()
        close()
    }
    function checkGroup(category) {
        ServerListView.checkGroup(category, page)
    }
    function openActions(serverId) {
        const sheet = actionsSheet.createObject(page, {
            serverId: serverId,
            serverName: ServerListView.serverName(serverId),
            link: ServerListView.readableLink(serverId)
        })
        sheet.chosen.connect(function(action) {
            if (action === "delete")
                ServerListView.remove(serverId)
            else if (action === "edit")
                page.openEdit(serverId)
        })
        track(sheet)
        sheet.open()
        console.info("ui: sheet shown:", sheet.objectName)
    }
    function track(popup) {
        popups = popups.concat([popup])
        popup.closed.connect(page.popupClosed)
    }
    // Back to the list when a sheet or the dialog closes.
    function popupClosed() {
        // The edit sheet opens while the actions sheet is still closing: leave the focus to it.
        if (!popups.some(p => p.visible))
            list.forceActiveFocus()
        // Later, so that the Escape that closed a sheet does not also close the page.
        Qt.callLater(page.forgetClosedPopups)
    }
    function forgetClosedPopups() {
        popups = popups.filter(p => p.visible)
    }
    function openEdit(serverId) {
        const sheet = editSheet.createObject(page, {
            serverName: ServerListView.serverName(serverId),
            link: ServerListView.readableLink(serverId)
        })
        sheet.saved.connect(function(name, key) { ServerListView.edit(serverId, name, key) })
        track(sheet)
        sheet.open()
        console.info("ui: sheet shown:", sheet.objectName)
    }
    function openAddKey() {
        const dialog = addKeyDialog.createObject(page)
        track(dialog)
        dialog.open()
        console.info("ui: dialog shown:", dialog.objectName)
    }
    function refresh() {
        ServerListView.refresh()
    }
    // Enter on the entry the keyboard is on.
    function activate(item) {
        if (!item)
            return
        switch (item.kind) {
        case ServerListModel.Fastest: pickFastest(); break
        case ServerListModel.Server: pickServer(item.serverId); break
        case ServerListModel.AddKey: openAddKey(); break
        case ServerListModel.Header:
            if (item.pingButton && item.pingButton.takesTaps)
                checkGroup(item.category)
            break
        }
    }

    Keys.onEscapePressed: if (popups.length === 0) close()
    // A sheet still open when the page goes must not call back into it.
    Component.onDestruction: {
        for (const popup of popups) {
            popup.closed.disconnect(page.popupClosed)
            popup.close()
        }
    }
    // The keyboard starts on the list, also when the navigator hands the page its focus.
    StackView.onActivated: list.forceActiveFocus()
    // Opened from the keyboard: the current entry is marked at once.
    StackView.onActivating: if (StackView.view && StackView.view.openedByKeyboard === true) page.walking = true
    Component.onCompleted: {
        list.forceActiveFocus()
        // A line on the console, as for dialogs, so tests of the whole program can follow.
        console.info("ui: page shown:", objectName)
    }

    ContentWidth { id: gutters; width: page.width }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }
    AppBackground { anchors.fill: parent }

    DulmaTopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Strings.serverSearch
        onBack: page.close()
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.top: topBar.bottom
        anchors.bottom: refreshControl.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18 + gutters.left
        anchors.rightMargin: 18 + gutters.right
        topMargin: 12
        bottomMargin: 8
        clip: true
        model: ServerListView.entries
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        // Tab from the back button comes back into the list.
        activeFocusOnTab: true
        highlightMoveDuration: 0
        reuseItems: true
        cacheBuffer: 240
        ScrollBar.vertical: AppScrollBar {}

        Keys.onTabPressed: (event) => {
            page.walking = true
            if (currentIndex < count - 1)
                incrementCurrentIndex()
            else
                refreshControl.forceActiveFocus()
        }
        Keys.onBacktabPressed: (event) => {
            page.walking = true
            if (currentIndex > 0)
                decrementCurrentIndex()
            else
                topBar.forceActiveFocus()
        }
        Keys.onReturnPressed: page.activate(currentItem)
        Keys.onEnterPressed: page.activate(currentItem)
        Keys.onSpacePressed: page.activate(currentItem)
        Keys.onPressed: (event) => {
            page.walking = true
            const menu = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
            if (menu && currentItem && currentItem.kind === ServerListModel.Server) {
                page.openActions(currentItem.serverId)
                event.accepted = true
            }
        }

        delegate: Item {
            id: entry
            required property int index
            required property int kind
            required property string serverId
            required property string name
            required property string countryCode
            required property bool hasServer
            required property string category
            required property bool regularGroup
            required property int groupSize
            required property int ping
            required property bool selected
            required property bool firstInGroup
            required property bool lastInGroup
            required property bool checking

            readonly property bool isCurrent: ListView.isCurrentItem && list.activeFocus && page.walking
            readonly property real gapBelow: kind === ServerListModel.Header ? 4
                                             : lastInGroup ? 14 : 3
            readonly property int placeholderServers: groupSize > 0 ? groupSize : 3
            readonly property Item pingButton: headerLoader.item ? headerLoader.item.pingButton : null

            width: ListView.view.width
            height: content.height + gapBelow

            Item {
                id: content
                width: parent.width
                height: entry.kind === ServerListModel.Header ? 48
                      : entry.kind === ServerListModel.Placeholder
                        ? entry.placeholderServers * 60 + (entry.placeholderServers - 1) * 3
                        : 60

                Loader {
                    id: headerLoader
                    anchors.fill: parent
                    active: entry.kind === ServerListModel.Header
                    sourceComponent: GroupHeader {
                        title: entry.regularGroup ? Strings.regularServers : entry.category
                        ready: page.ready
                        checking: entry.checking
                        anyChecking: ServerListView.checking
                        vpnConnected: ServerListView.vpnConnected
                        serverCount: entry.groupSize
                        current: entry.isCurrent
                        onPingTapped: page.checkGroup(entry.category)
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: entry.kind === ServerListModel.Server || entry.kind === ServerListModel.Fastest
                    sourceComponent: ServerRow {
                        fastestForm: entry.kind === ServerListModel.Fastest
                        hasServer: entry.hasServer
                        name: entry.name
                        countryCode: entry.countryCode
                        ping: entry.ping
                        selected: entry.selected
                        topRadius: entry.firstInGroup ? 20 : 6
                        bottomRadius: entry.lastInGroup ? 20 : 6
                        current: entry.isCurrent
                        onTapped: {
                            page.walking = false
                            list.currentIndex = entry.index
                            if (entry.kind === ServerListModel.Fastest)
                                page.pickFastest()
                            else
                                page.pickServer(entry.serverId)
                        }
                        onMenuRequested: {
                            page.walking = false
                            list.currentIndex = entry.index
                            page.openActions(entry.serverId)
                        }
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: entry.kind === ServerListModel.AddKey
                    sourceComponent: AddKeyRow {
                        objectName: "addKeyRow"
                        topRadius: entry.firstInGroup ? 20 : 6
                        bottomRadius: 20
                        current: entry.isCurrent
                        onTapped: {
                            page.walking = false
                            list.currentIndex = entry.index
                            page.openAddKey()
                        }
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: entry.kind === ServerListModel.Placeholder
                    sourceComponent: Rectangle {
                        objectName: "placeholderBlock"
                        radius: 20
                        color: AppColors.backgroundVariant
                        SequentialAnimation on opacity {
                            loops: Animation.Infinite
                            NumberAnimation { from: 1; to: 0.55; duration: 800; easing.type: Easing.InOutQuad }
                            NumberAnimation { from: 0.55; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
        }
    }

    // Shades over the list's top and bottom edges; they take no input.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: list.top
        height: 12
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(8 / 255, 3 / 255, 14 / 255, 0.4) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: list.bottom
        height: 12
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(8 / 255, 3 / 255, 14 / 255, 0.4) }
        }
    }

    FocusButton {
        id: refreshControl
        objectName: "refreshControl"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: refreshRow.implicitWidth + 24
        height: 38
        radius: 12
        ringGap: 0
        label: Strings.refreshServerList
        onClicked: page.refresh()
        Keys.onBacktabPressed: list.forceActiveFocus()
        Row {
            id: refreshRow
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                TintedIcon {
                    anchors.fill: parent
                    visible: !page.loading
                    source: "qrc:/assets/icons/refresh.svg"
                    color: AppColors.secondaryGray
                }
                BusyIndicator {
                    objectName: "refreshSpinner"
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    visible: page.loading
                    running: page.loading
                    Material.accent: AppColors.secondaryGray
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.refreshServerList
                color: AppColors.secondaryGray
                font: AppTypography.font(14, Font.Medium)
            }
        }
    }

    Component {
        id: actionsSheet
        ServerActionsSheet {}
    }
    Component {
        id: editSheet
        ServerEditSheet {}
    }
    Component {
        id: addKeyDialog
        AddKeyDialog {}
    }
}
