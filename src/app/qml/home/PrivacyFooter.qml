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

    text: Strings.useRu
          ? "Мы не храним личные данные, при сбое отправляются анонимные технические данные. Продолжая, вы принимаете "
            + link("privacy", "Политику конфиденциальности") + " и " + link("terms", "Условия использования") + "."
          : "We don't store personal data; if a crash occurs, anonymized technical data is sent. By continuing, you accept the "
            + link("privacy", "Privacy Policy") + " and " + link("terms", "Terms of Service") + "."
    textFormat: Text.StyledText
    linkColor: "#B8BBCC"
    color: AppColors.secondaryGray
    font: AppTypography.font(12, Font.Normal)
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
