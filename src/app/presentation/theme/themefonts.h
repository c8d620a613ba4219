#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The font families of the interface: Montserrat for all text, MuseoModerno for the brand
// title, and a monospace family list for keys, times and figures.
class AppFonts
{
public:
    // Registers the fonts embedded in the library, once. When a family is missing it logs a
    // warning and the family name is left to the system's font matching.
    static void load();

    // The family names of the loaded files ("Montserrat" and "MuseoModerno"; the same when not
    // loaded, for the system's font matching).
    static QString sans();
    static QString brand();
    // "Menlo", then the generic "monospace".
    static QStringList monospace();

    // The families that hold the brand fonts' glyphs of other scripts ("Montserrat Cyrillic");
    // both brand families fall back to them glyph by glyph.
    static QStringList scriptFamilies();

    // Whether the bundled file of each family was found.
    static bool sansBundled();
    static bool brandBundled();
};

} // namespace corvane
