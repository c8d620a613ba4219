import QtQuick
import QtQuick.Controls

// The frame of every dialog the root opens through AppNavigator.showModal: it finishes exactly
// once, when it closes, with `result` (set it before calling close()).
Popup {
    id: dialog

    signal finished(var result)

    // What the dialog finishes with; left as it is, the dialog counts as dismissed.
    property var result: undefined
    property bool reported: false

    onClosed: {
        if (reported)
            return
        reported = true
        finished(result)
    }
}
