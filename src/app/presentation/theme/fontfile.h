#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Font files in the form the interface needs them. The @fontsource packages split each weight
// into one file per script, and every file of a weight calls itself by the same family, style
// and weight, so Qt keeps only one of them. Giving each script's files a family of its own lets
// Qt keep both and fall back from one to the other glyph by glyph.
class FontFile
{
public:
    // The plain TrueType/OpenType data inside a WOFF 1.0 file, or nothing when the file is not
    // one or is damaged.
    static std::optional<QByteArray> fromWoff(const QByteArray &woff);

    // `sfnt` renamed to `family`: its names (legacy and typographic family and style, full and
    // PostScript name) are written anew from `family` and the weight and slant the font declares;
    // other names stay. Nothing when the data is not a font with readable name and OS/2 tables.
    static std::optional<QByteArray> withFamily(const QByteArray &sfnt, const QString &family);

    // The family a font's name table gives (typographic family first), or an empty text.
    static QString familyOf(const QByteArray &sfnt);
};

} // namespace corvane
