pragma Singleton
import QtQuick
import Corvane

// Fonts at the current text scale. A binding that calls these reads AppTypography's properties
// through them, so it follows a change of the text scale in place.
//     font: TextStyle.font(16, Font.DemiBold)
QtObject {
    // `size` times the text scale, in whole pixels.
    function scaled(size) {
        return Math.max(1, Math.round(size * AppTypography.textScale))
    }

    // Montserrat (the brand family when `brand`) at `size`, of the given weight.
    function font(size, weight, brand) {
        return Qt.font({
            family: brand ? AppTypography.brandFamily : AppTypography.family,
            pixelSize: scaled(size),
            weight: weight === undefined ? Font.Normal : weight
        })
    }

    // The monospace families (key field, connection time, traffic figures).
    function monospace(size, letterSpacing) {
        return AppTypography.monospaceAtPixelSize(scaled(size), letterSpacing === undefined ? 0 : letterSpacing)
    }
}
