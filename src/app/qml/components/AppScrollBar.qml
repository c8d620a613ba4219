import QtQuick
import QtQuick.Controls
import Corvane

// The scroll bar of every scrollable: the standard one, unless the scroll-indicator preference
// is on; then it is always visible, 3 px thick, fully rounded, in the primary colour.
//     ListView { ScrollBar.vertical: AppScrollBar {} }
ScrollBar {
    id: bar

    readonly property bool indicatorOn: AppearanceScope.scrollIndicator

    policy: indicatorOn ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    Binding {
        target: bar
        property: "contentItem"
        when: bar.indicatorOn
        value: Rectangle {
            implicitWidth: 3
            implicitHeight: 3
            radius: 1.5
            color: AppColors.primary
        }
    }
    Binding {
        target: bar
        property: "background"
        when: bar.indicatorOn
        value: null
    }
}
