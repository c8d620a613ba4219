import QtQml

// Extra horizontal insets added to a page's own margins for the current window width. The
// window has a fixed width, so the insets are zero at every width; pages still add them so a
// wider layout can be introduced here alone.
//     ContentWidth { id: gutters; width: page.width }
//     anchors.leftMargin: 20 + gutters.left
QtObject {
    property real width: 0

    readonly property real left: guttersOf(width).left
    readonly property real right: guttersOf(width).right

    function guttersOf(width) {
        return { left: 0, right: 0 }
    }
}
