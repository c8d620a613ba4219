/*
 * Holds one fixed colour table per theme and picks among them by theme id. The tables never change
 * after static initialisation, and forTheme() returns references to them, so a theme change means
 * another table, not new values behind an old reference. Static initialisers in other source files
 * must not call forTheme(), as the tables may not be built yet.
 */
#include "app/presentation/theme/themepalette.h"

namespace corvane {

namespace {

// Alpha runs from 0 to 255: 0x1F is 31, about 12 % opaque, and 0x24 is 36, about 14 %.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Initialisers must keep the field order of AppPalette; a colour left out would be an invalid
// QColor.
const AppPalette systemPalette{
    .background = QColor(0x20, 0x0F, 0x30),
    .backgroundVariant = QColor(0x38, 0x24, 0x45),
    .primary = QColor(0x9E, 0x26, 0xDD),
    .primaryBegin = QColor(0xFD, 0x2E, 0xB1),
    .primaryEnd = QColor(0x7F, 0x01, 0xFF),
    .connectedGreen = QColor(0x14, 0xAE, 0x5C),
    .connectingYellow = QColor(0xF7, 0xD4, 0x59),
    .disconnectedRed = QColor(0xFF, 0x4D, 0x4D),
    .secondaryGray = QColor(0x7C, 0x7F, 0x90),
    .separator = withAlpha(QColor(0xFF, 0xFF, 0xFF), 0x1F),
};

const AppPalette auroraPalette{
    .background = QColor(0x0B, 0x1A, 0x24),
    .backgroundVariant = QColor(0x14, 0x2C, 0x39),
    .primary = QColor(0x17, 0xA2, 0xD6),
    .primaryBegin = QColor(0x3D, 0xDC, 0x97),
    .primaryEnd = QColor(0x1D, 0x7F, 0xE0),
    .connectedGreen = QColor(0x3D, 0xDC, 0x97),
    .connectingYellow = QColor(0xFF, 0xD1, 0x66),
    .disconnectedRed = QColor(0xFF, 0x6B, 0x6B),
    .secondaryGray = QColor(0x7B, 0x93, 0xA1),
    .separator = withAlpha(QColor(0xB4, 0xE1, 0xFF), 0x24),
};

const AppPalette terraPalette{
    .background = QColor(0x1E, 0x14, 0x12),
    .backgroundVariant = QColor(0x33, 0x21, 0x1C),
    .primary = QColor(0xE0, 0x67, 0x3A),
    .primaryBegin = QColor(0xFF, 0xB3, 0x47),
    .primaryEnd = QColor(0xD4, 0x45, 0x2C),
    .connectedGreen = QColor(0x8F, 0xBF, 0x6A),
    .connectingYellow = QColor(0xE8, 0xC2, 0x57),
    .disconnectedRed = QColor(0xE0, 0x4B, 0x3C),
    .secondaryGray = QColor(0xA0, 0x8A, 0x80),
    .separator = withAlpha(QColor(0xFF, 0xDE, 0xC8), 0x24),
};

} // namespace

QLinearGradient AppPalette::primaryGradient() const
{
    QLinearGradient gradient(0, 0, 1, 0);
    // Makes 0 to 1 span the painted object's width; in the default mode the whole transition would
    // fit in one logical pixel.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, primaryBegin);
    gradient.setColorAt(1, primaryEnd);
    return gradient;
}

const AppPalette &AppPalette::forTheme(AppThemeId theme)
{
    switch (theme) {
    case AppThemeId::aurora:
        return auroraPalette;
    case AppThemeId::terra:
        return terraPalette;
    case AppThemeId::system:
        break;
    }
    // Also reached by a value outside the enumeration, so a palette is returned in every case.
    return systemPalette;
}

} // namespace corvane
