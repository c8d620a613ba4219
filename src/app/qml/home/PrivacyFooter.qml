import QtQuick
import Corvane

// What happens to the user's data, with links to the privacy policy and the terms. The pages
// open in the language of the moment of the tap. From the keyboard, Tab stops on each link in
// turn (the one with the focus is bold and white, the paragraph ringed) and Enter or Space opens it.
Text {
    id: footer
    objectName: "privacyFooter"

    // The link the keyboard is on: "privacy", "terms" or "".
    property string focusedLink: ""

    function link(target, label) {
        const shown = footer.activeFocus && footer.focusedLink === target
            ? "<b><font color=\"#FFFFFF\">" + label + "</font></b>" : label
        return "<a href=\"" + target + "\">" + shown + "</a>"
    }
    function open(target) {
        if (target === "privacy")
            HomeScreen.openPrivacyPolicy()
        else if (target === "terms")
            HomeScreen.openTermsOfService()
    }

    text: Strings.privacyFooter.arg(link("privacy", Strings.privacyFooterPolicyLink)).arg(link("terms", Strings.termsOfService))
    textFormat: Text.StyledText
    linkColor: "#B8BBCC"
    color: AppColors.secondaryGray
    font: TextStyle.font(12, Font.Normal)
    lineHeight: 1.25
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter

    onLinkActivated: (target) => footer.open(target)

    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: focusedLink === "terms" ? Strings.termsOfService : Strings.privacyFooterPolicyLink
    Accessible.description: Strings.privacyFooter.arg(Strings.privacyFooterPolicyLink).arg(Strings.termsOfService)
    Accessible.onPressAction: footer.open(footer.focusedLink || "privacy")

    // The keyboard arrives on the first link.
    onActiveFocusChanged: {
        if (!activeFocus)
            focusedLink = ""
        else if (focusedLink === "")
            focusedLink = "privacy"
    }
    Keys.onTabPressed: (event) => {
        if (focusedLink === "privacy") {
            focusedLink = "terms"
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Keys.onBacktabPressed: (event) => {
        if (focusedLink === "terms") {
            focusedLink = "privacy"
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            footer.open(footer.focusedLink)
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: AppColors.primary
        visible: footer.activeFocus
    }

    HoverHandler {
        cursorShape: footer.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
