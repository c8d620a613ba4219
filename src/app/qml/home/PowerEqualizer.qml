import QtQuick
import Corvane

// Three bars that rise and fall out of step while the connection is up.
Item {
    id: equalizer
    width: 3 * 3 + 2 * 4
    height: 24

    // Runs 0 → 1 → 0, 900 ms each way.
    property real t: 0

    readonly property var bars: [
        { a: 7, b: 19, color: AppColors.primaryBegin },
        { a: 16, b: 6, color: "#FFFFFF" },
        { a: 10, b: 22, color: AppColors.primaryEnd }
    ]

    function barHeight(i) {
        const m = (t + 0.33 * i) % 1
        const w = m < 0.5 ? 2 * m : 2 * (1 - m)
        const bar = bars[i]
        return bar.a + (bar.b - bar.a) * w
    }

    Repeater {
        model: 3
        Rectangle {
            required property int index
            x: index * (3 + 4)
            width: 3
            height: equalizer.barHeight(index)
            anchors.bottom: parent.bottom
            radius: 2
            color: equalizer.bars[index].color
        }
    }

    SequentialAnimation on t {
        loops: Animation.Infinite
        running: equalizer.visible
        NumberAnimation { from: 0; to: 1; duration: 900 }
        NumberAnimation { from: 1; to: 0; duration: 900 }
    }
}
