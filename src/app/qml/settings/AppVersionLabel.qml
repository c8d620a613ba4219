import QtQuick
import Corvane

// The program's version and, on the next line, the core's; empty until read.
Text {
    objectName: "appVersionLabel"
    AppVersionText { id: version }
    text: version.text
    color: AppColors.secondaryGray
    font: AppTypography.greeting
    lineHeight: AppTypography.greetingLineHeight
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
}
