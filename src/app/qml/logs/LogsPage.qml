import QtQuick
import QtQuick.Controls
import Corvane

// The connection log: a live list of the recent records with level and source filters, a pause
// that freezes what is shown, and copy, share and clear in the menu.
Item {
    id: page
    objectName: "logsPage"

    readonly property string iconBase: "qrc:/qt/qml/Corvane/qml/logs/icons/"
    readonly property var levels: [LogsView.Error, LogsView.Warning, LogsView.Info, LogsView.Debug]
    readonly property var sources: [LogsView.Session, LogsView.App, LogsView.Connection, LogsView.Tunnel, LogsView.Xray]

    // A jump to the end is waiting for the next frame.
    property bool scrollRequested: false
    // The text selection over the rows: anchor and moving end, as {seq, pos}; null when none.
    property var selAnchor: null
    property var selFocus: null
    readonly property var selection: {
        if (!selAnchor || !selFocus)
            return null
        const forward = selAnchor.seq < selFocus.seq
            || (selAnchor.seq === selFocus.seq && selAnchor.pos <= selFocus.pos)
        const a = forward ? selAnchor : selFocus
        const b = forward ? selFocus : selAnchor
        return { startSeq: a.seq, startPos: a.pos, endSeq: b.seq, endPos: b.pos }
    }

    property alias view: logsView
    LogsView {
        id: logsView
        onScrollToEndRequested: page.requestScrollToEnd()
        onBufferCleared: AppNavigator.showMessage(Strings.logsBufferCleared)
        onShareFailed: AppNavigator.showMessage(Strings.logsShareFailed)
    }

    function requestScrollToEnd() {
        if (!logsView.followTail || scrollRequested)
            return
        scrollRequested = true
        if (page.Window.window)
            page.Window.window.update()
    }
    function jumpToEnd() {
        if (list.visible)
            list.positionViewAtEnd()
    }
    // From the bottom of the view to the bottom of the last row. The list only estimates the
    // height of rows it has not made, so measure the last row itself; when it is not made the
    // view is far from the end.
    function distanceToEnd() {
        if (list.count === 0)
            return 0
        const last = list.itemAtIndex(list.count - 1)
        if (!last)
            return Number.MAX_VALUE
        return last.y + last.height - (list.contentY + list.height)
    }
    function nearEnd() {
        return distanceToEnd() <= 24
    }
    function copySelection() {
        const s = page.selection
        if (!s)
            return
        const text = logsView.selectedText(s.startSeq, s.startPos, s.endSeq, s.endPos)
        if (text.length > 0)
            logsView.copyText(text)
    }
    function openMenu() { menu.popup(menuButton, menuButton.width - menu.width, menuButton.height) }

    // The page takes the keyboard when shown, so that Escape goes back and Tab starts here.
    Keys.onEscapePressed: AppNavigator.pop()
    StackView.onActivated: page.forceActiveFocus()

    // After the frame: the rows added for it are laid out, so the end is the real end.
    Connections {
        target: page.Window.window
        enabled: page.scrollRequested
        function onAfterAnimating() {
            page.scrollRequested = false
            if (logsView.followTail)
                page.jumpToEnd()
        }
    }

    // Opaque: the page before it stays in the navigator underneath.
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
        title: "Logs"
        onBack: AppNavigator.pop()

        // In reading order: pause, then the menu at the right edge.
        LogsIconButton {
            objectName: "pauseButton"
            icon: page.iconBase + (logsView.paused ? "play.svg" : "pause.svg")
            iconColor: logsView.paused ? AppColors.connectingYellow : "#FFFFFF"
            tip: logsView.paused ? Strings.logsResumeStream : Strings.logsPauseStream
            onClicked: logsView.togglePause()
        }
        LogsIconButton {
            id: menuButton
            objectName: "logsMenuButton"
            icon: page.iconBase + "more.svg"
            label: Strings.logsMoreActions
            onClicked: page.openMenu()
        }
    }

    Menu {
        id: menu
        objectName: "logsMenu"
        // As wide as the longest entry: the Russian texts are longer than the style's default.
        width: {
            let widest = 0
            for (let i = 0; i < count; ++i)
                widest = Math.max(widest, itemAt(i).implicitWidth)
            return Math.max(widest + leftPadding + rightPadding, 200)
        }
        MenuItem {
            objectName: "copyItem"
            text: Strings.logsCopyToClipboard
            icon.source: page.iconBase + "copy.svg"
            icon.color: "#FFFFFF"
            onTriggered: {
                logsView.copyToClipboard()
                AppNavigator.showMessage(Strings.logsCopied)
            }
        }
        MenuItem {
            objectName: "shareItem"
            text: Strings.logsShare
            icon.source: page.iconBase + "share.svg"
            icon.color: "#FFFFFF"
            onTriggered: logsView.share()
        }
        MenuItem {
            objectName: "clearItem"
            text: Strings.logsClearBuffer
            icon.source: page.iconBase + "delete.svg"
            icon.color: "#FFFFFF"
            onTriggered: logsView.clearBuffer()
        }
    }

    Column {
        id: filters
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        topPadding: 4
        bottomPadding: 8
        spacing: 8

        Repeater {
            model: 2
            delegate: ListView {
                id: chipRow
                required property int index
                readonly property bool isLevels: index === 0
                objectName: isLevels ? "levelChips" : "sourceChips"
                width: filters.width
                height: 30
                orientation: ListView.Horizontal
                spacing: 8
                leftMargin: 16
                rightMargin: 16
                // Unclipped, so that a chip's focus ring shows above and below it; the row is as
                // wide as the window, which cuts it at the sides anyway.
                clip: false
                boundsBehavior: Flickable.StopAtBounds
                model: isLevels ? page.levels : page.sources
                delegate: LogFilterChip {
                    required property int modelData
                    required property int index
                    // Tab may reach a chip scrolled out of the row.
                    onActiveFocusChanged: if (activeFocus) chipRow.positionViewAtIndex(index, ListView.Contain)
                    objectName: "chip_" + label
                    label: chipRow.isLevels ? logsView.levelName(modelData) : logsView.sourceName(modelData)
                    tone: chipRow.isLevels ? logsView.levelColor(modelData) : AppColors.primaryEnd
                    selected: chipRow.isLevels ? (logsView.levelMask & (1 << modelData)) !== 0
                                               : (logsView.sourceMask & (1 << modelData)) !== 0
                    onToggled: chipRow.isLevels ? logsView.toggleLevel(modelData) : logsView.toggleSource(modelData)
                }
            }
        }
    }

    Rectangle {
        id: banner
        objectName: "pausedBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: filters.bottom
        visible: logsView.paused
        height: visible ? bannerText.implicitHeight + 16 : 0
        color: Qt.rgba(AppColors.connectingYellow.r, AppColors.connectingYellow.g, AppColors.connectingYellow.b, 0.12)
        Text {
            id: bannerText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: Strings.logsStreamPaused
            color: AppColors.connectingYellow
            wrapMode: Text.Wrap
            font.family: AppTheme.dark.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }

    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: banner.bottom
        height: 1
        color: AppColors.separator
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 4
        visible: logsView.visibleCount > 0
        clip: true
        model: logsView.rows
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Logs"

        delegate: LogRow {
            selection: page.selection
        }

        ScrollBar.vertical: AppScrollBar {
            id: scrollBar
            objectName: "logScrollBar"
            onPressedChanged: logsView.followTail = pressed ? false : page.nearEnd()
        }

        // Rows settle their height after they are made (the message wraps once it has its
        // width): while following, stay with the end as it moves.
        onContentHeightChanged: page.requestScrollToEnd()

        // Every move of the list starts with the user: the jumps to the end do not count.
        onMovementStarted: logsView.followTail = false
        onMovementEnded: logsView.followTail = page.nearEnd()

        function scrollBy(dy) {
            const top = originY
            const bottom = Math.max(originY, contentHeight + originY - height)
            contentY = Math.max(top, Math.min(bottom, contentY + dy))
            logsView.followTail = page.nearEnd()
        }

        Keys.onPressed: function(event) {
            if (event.matches(StandardKey.Copy)) {
                page.copySelection()
            } else if (event.matches(StandardKey.SelectAll)) {
                page.selectAll()
            } else if (event.key === Qt.Key_Up) {
                scrollBy(-30)
            } else if (event.key === Qt.Key_Down) {
                scrollBy(30)
            } else if (event.key === Qt.Key_PageUp) {
                scrollBy(-height * 0.9)
            } else if (event.key === Qt.Key_PageDown) {
                scrollBy(height * 0.9)
            } else if (event.key === Qt.Key_Home) {
                positionViewAtBeginning()
                logsView.followTail = page.nearEnd()
            } else if (event.key === Qt.Key_End) {
                logsView.followTail = true
                positionViewAtEnd()
            } else if (event.key === Qt.Key_Escape && page.selection) {
                page.selAnchor = null
                page.selFocus = null
            } else {
                return
            }
            event.accepted = true
        }
    }

    // Text selection across the rows with the mouse. The wheel still scrolls the list below.
    MouseArea {
        id: selector
        anchors.fill: list
        // Leave the scroll bar to the mouse.
        anchors.rightMargin: scrollBar.width
        visible: list.visible
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        cursorShape: Qt.IBeamCursor

        function hit(mx, my) {
            const cy = Math.max(0, Math.min(list.height - 1, my)) + list.contentY
            let index = list.indexAt(10, cy)
            if (index < 0)
                index = cy < list.originY ? 0 : list.count - 1
            const item = list.itemAtIndex(index)
            if (!item)
                return null
            const p = item.mapFromItem(list.contentItem, mx, cy)
            let pos = item.positionAt(p.x, p.y)
            if (my >= list.height && index === list.count - 1)
                pos = item.message.length
            return { seq: item.sequence, pos: pos }
        }
        onPressed: function(mouse) {
            list.forceActiveFocus()
            const h = hit(mouse.x, mouse.y)
            page.selAnchor = h
            page.selFocus = h
        }
        onPositionChanged: function(mouse) {
            if (!pressed)
                return
            // Past the top or bottom edge the list scrolls along.
            if (mouse.y < 0)
                list.scrollBy(Math.max(mouse.y, -30))
            else if (mouse.y > height)
                list.scrollBy(Math.min(mouse.y - height, 30))
            page.selFocus = hit(mouse.x, mouse.y)
        }
        onDoubleClicked: function(mouse) {
            const h = hit(mouse.x, mouse.y)
            if (!h)
                return
            page.selAnchor = { seq: h.seq, pos: -1 }
            page.selFocus = { seq: h.seq, pos: 1e9 }
        }
    }

    function selectAll() {
        if (list.count === 0)
            return
        page.selAnchor = { seq: logsView.firstVisibleSequence(), pos: -1 }
        page.selFocus = { seq: logsView.lastVisibleSequence(), pos: 1e9 }
    }

    Text {
        id: emptyState
        objectName: "emptyState"
        anchors.centerIn: list
        width: parent.width - 48
        visible: !list.visible
        text: logsView.emptyText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: AppColors.secondaryGray
        font.family: AppTheme.dark.fontFamily
        font.pixelSize: 14
    }

    LogsIconButton {
        id: toBottom
        objectName: "scrollToBottomButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 18
        width: 44
        height: 44
        visible: !logsView.followTail && list.visible
        color: AppColors.backgroundVariant
        border.width: 1
        border.color: AppColors.separator
        icon: page.iconBase + "double_down.svg"
        tip: Strings.logsScrollToBottom
        onClicked: {
            logsView.followTail = true
            page.jumpToEnd()
        }
    }

    Component.onCompleted: requestScrollToEnd()
}
