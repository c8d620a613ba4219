import QtQuick
import QtQuick.Controls
import Corvane

// Settings: IPv6 support, start at login (where the desktop has it), the connection logs, the product's channels, the legal pages, the
// open-source licences and the version. Keyboard: Tab walks the rows, Enter or Space acts,
// Escape closes the page.
FocusScope {
    id: page
    objectName: "settingsPage"

    readonly property string icons: "qrc:/assets/icons/"
    property alias view: settingsView

    SettingsView {
        id: settingsView
        configMessages: ServerListView
    }

    function close() {
        if (StackView.view)
            StackView.view.pop()
    }
    function push(file) {
        AppNavigator.push("qrc:/qt/qml/Corvane/qml/" + file)
    }
    // Keeps the row that holds the focus in sight.
    function reveal(item) {
        // Only once the page is in place: while it is built the rows are not laid out yet.
        if (page.StackView.status !== StackView.Active || flick.height <= 0)
            return
        // Focus moves on a shown page only by the keyboard (taps do not take it).
        page.walking = true
        const top = item.mapToItem(column, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 8)
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, top + item.height - flick.height + 8)
    }

    // The keyboard, not the mouse, moved last: only then is the focused row outlined.
    property bool walking: false
    Keys.onPressed: (event) => {
        page.walking = true
        event.accepted = false
    }
    Keys.onEscapePressed: close()
    // Opened from the keyboard: the ring shows on the first row at once.
    StackView.onActivating: if (StackView.view && StackView.view.openedByKeyboard === true) page.walking = true
    StackView.onActivated: {
        page.forceActiveFocus()
        // A line on the console, as for dialogs, so tests of the whole program can follow.
        console.info("ui: page shown:", objectName)
    }
    Component.onCompleted: {
        ipv6Row.forceActiveFocus()
    }

    // Opaque: the page before it stays in the navigator underneath.
    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }
    AppBackground { anchors.fill: parent }
    ContentWidth {
        id: gutters
        width: page.width
    }

    DulmaTopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Strings.settings
        onBack: page.close()
    }

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column
            x: 15 + gutters.left
            width: flick.width - 30 - gutters.left - gutters.right

            SettingsSectionHeader { title: Strings.settingsSectionVpn }
            SettingsGroup {
                SettingsSwitchRow {
                    id: ipv6Row
                    objectName: "ipv6Row"
                    title: Strings.ipv6Support
                    subtitle: Strings.ipv6SupportSubtitle
                    icon: page.icons + "globe.svg"
                    value: settingsView.ipv6Enabled
                    onChangeRequested: (value) => settingsView.setIpv6Support(value)
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
                SettingsSwitchRow {
                    objectName: "startAtLoginRow"
                    switchName: "startAtLoginSwitch"
                    visible: settingsView.startAtLoginAvailable
                    title: Strings.startAtLogin
                    subtitle: Strings.startAtLoginSubtitle
                    icon: page.icons + "login.svg"
                    value: settingsView.startAtLogin
                    onChangeRequested: (value) => settingsView.setStartAtLogin(value)
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
            }

            SettingsSectionHeader { title: Strings.settingsSectionTools }
            SettingsGroup {
                SettingsListRow {
                    objectName: "connectionLogsRow"
                    title: Strings.connectionLogs
                    icon: page.icons + "receipt.svg"
                    onActivated: page.push("logs/LogsPage.qml")
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
            }

            SettingsSectionHeader { title: Strings.support }
            SettingsGroup {
                SettingsListRow {
                    objectName: "contributeRow"
                    title: Strings.contribute
                    icon: page.icons + "handshake.svg"
                    onActivated: settingsView.openContribute()
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
                SettingsListRow {
                    objectName: "supportRow"
                    title: Strings.support
                    icon: page.icons + "support_agent.svg"
                    onActivated: settingsView.openSupport()
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
                SettingsListRow {
                    objectName: "communityRow"
                    title: Strings.community
                    icon: page.icons + "people.svg"
                    onActivated: settingsView.openCommunity()
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
            }

            SettingsSectionHeader { title: Strings.settingsSectionAbout }
            SettingsGroup {
                SettingsListRow {
                    objectName: "privacyPolicyRow"
                    title: Strings.privacyPolicy
                    icon: page.icons + "privacy.svg"
                    onActivated: settingsView.openPrivacyPolicy()
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
                SettingsListRow {
                    objectName: "termsOfServiceRow"
                    title: Strings.termsOfService
                    icon: page.icons + "document.svg"
                    onActivated: settingsView.openTermsOfService()
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
                SettingsListRow {
                    objectName: "licensesRow"
                    title: Strings.licenses
                    icon: page.icons + "gavel.svg"
                    onActivated: page.push("settings/OpenSourceLicensesPage.qml")
                    showFocus: page.walking
                    onActiveFocusChanged: if (activeFocus) page.reveal(this)
                }
            }

            Item {
                width: 1
                height: 28
            }
            AppVersionLabel { width: column.width }
        }
    }
}
