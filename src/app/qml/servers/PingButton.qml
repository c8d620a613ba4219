import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// Checks which servers of a group answer. It spins while its own group is checked; it is drawn
// bright when checking, or when a check could start now (VPN off, no check running, servers in
// the group). Taps are ignored while any group is checked and for an empty group; with the VPN
// connected it is drawn dimmed and a tap only says to turn the VPN off.
FocusButton {
    id: button
    property bool checking: false
    property bool anyChecking: false
    property bool vpnConnected: false
    property int serverCount: 0
    property bool current: false

    readonly property bool highlighted: checking || (!vpnConnected && !anyChecking && serverCount > 0)
    readonly property bool takesTaps: !anyChecking && serverCount > 0

    signal tapped()


    width: 36
    height: 36
    radius: 18
    color: AppColors.backgroundVariant
    opacity: vpnConnected && !checking ? 0.55 : 1

    // The list walks its entries itself and marks the current one.
    activeFocusOnTab: false
    marked: current
    ringGap: 0
    label: Strings.checkPing
    interactive: takesTaps
    onClicked: button.tapped()

    TintedIcon {
        objectName: "pingIcon"
        anchors.centerIn: parent
        width: 18
        height: 18
        visible: !button.checking
        source: "qrc:/assets/icons/sensor.svg"
        color: button.highlighted ? "#FFFFFF" : AppColors.secondaryGray
    }
    BusyIndicator {
        objectName: "pingSpinner"
        anchors.centerIn: parent
        width: 26
        height: 26
        visible: button.checking
        running: button.checking
        Material.accent: "#FFFFFF"
    }
}
