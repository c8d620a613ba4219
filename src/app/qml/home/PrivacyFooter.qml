import QtQuick
import Corvane

// What happens to the user's data, with links to the privacy policy and the terms. The pages
// open in the language of the moment of the tap.
Text {
    id: footer
    objectName: "privacyFooter"

    function link(target, label) {
        return "<a href=\"" + target + "\">" + label + "</a>"
    }

    text: Strings.privacyFooter.arg(link("privacy", Strings.privacyFooterPolicyLink)).arg(link("terms", Strings.termsOfService))
    textFormat: Text.StyledText
    linkColor: "#B8BBCC"
    color: AppColors.secondaryGray
    font: TextStyle.font(12, Font.Normal)
    lineHeight: 1.25
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter

    onLinkActivated: (target) => {
        if (target === "privacy")
            HomeScreen.openPrivacyPolicy()
        else if (target === "terms")
            HomeScreen.openTermsOfService()
    }

    HoverHandler {
        cursorShape: footer.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
