#pragma once

#include "app/appearance/appearance.h"

#include <QColor>
#include <QLinearGradient>

namespace corvane {

// The ten colours of one theme. Everything is opaque except `separator`.
struct AppPalette
{
    QColor background;        // page and dialog background
    QColor backgroundVariant; // cards, rows, buttons, message bars
    QColor primary;           // accents, first letter of the brand, scroll thumb
    QColor primaryBegin;      // start of the primary gradient
    QColor primaryEnd;        // end of the primary gradient
    QColor connectedGreen;    // connected, answering server
    QColor connectingYellow;  // in progress, unknown
    QColor disconnectedRed;   // failure, delete, exhausted quota
    QColor secondaryGray;     // secondary text and icons
    QColor separator;         // lines between rows, group borders

    // Left to right from primaryBegin to primaryEnd, across the painted object's bounds.
    QLinearGradient primaryGradient() const;

    static const AppPalette &forTheme(AppThemeId theme);

    bool operator==(const AppPalette &) const = default;
};

} // namespace corvane
