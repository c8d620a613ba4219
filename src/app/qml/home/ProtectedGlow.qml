import QtQuick
import Qt5Compat.GraphicalEffects
import Corvane

// The glow of a protected connection over the connect card, from its top left corner. A file of
// its own, so that the effects module loads only once a connection is up.
LinearGradient {
    id: glow
    objectName: "protectedGlow"
    property real radius

    start: Qt.point(0, 0)
    end: Qt.point(width, height)
    source: Rectangle { width: glow.width; height: glow.height; radius: glow.radius }
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.alpha(AppColors.primaryBegin, 0.20) }
        GradientStop { position: 0.55; color: Qt.alpha(AppColors.primaryEnd, 0.16) }
        GradientStop { position: 1; color: "transparent" }
    }
}
