/*
 * Turns nominal text sizes into fonts at the current text scale. Scaling happens in scaled(),
 * which font() and monospaceFont() call exactly once; monospaceAtPixelSize() takes its size as
 * final, so passing it an unscaled size would ignore the text scale.
 */
#include "app/presentation/theme/themetypography.h"

#include "app/appearance/appearancescope.h"
#include "app/presentation/theme/themefonts.h"

#include <QJSEngine>

#include <cmath>

namespace corvane {

AppTypography::AppTypography()
{
    connect(&AppearanceScope::instance(), &AppearanceScope::textScaleChanged, this, &AppTypography::changed);
}

AppTypography &AppTypography::instance()
{
    static AppTypography *typography = new AppTypography; // QML may hold it until the very end
    return *typography;
}

AppTypography *AppTypography::create(QQmlEngine *, QJSEngine *)
{
    AppTypography *typography = &instance();
    QJSEngine::setObjectOwnership(typography, QJSEngine::CppOwnership);
    return typography;
}

double AppTypography::textScale()
{
    return AppearanceScope::instance().textScaleFactor();
}

QString AppTypography::family()
{
    return AppFonts::sans();
}

QString AppTypography::brandFamily()
{
    return AppFonts::brand();
}

QStringList AppTypography::monospaceFamilies()
{
    return AppFonts::monospace();
}

QFont AppTypography::greeting()
{
    return font(15, QFont::Medium);
}

int AppTypography::scaled(double size)
{
    // Halves round away from zero: 14 at a scale of 1.25 is 17.5 and gives 18. The lower bound of
    // 1 matters because Qt rejects pixel sizes of zero or less.
    return std::max(1, static_cast<int>(std::lround(size * textScale())));
}

QFont AppTypography::font(double size, int weight, bool brand)
{
    QFont font(brand ? AppFonts::brand() : AppFonts::sans());
    font.setPixelSize(scaled(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont AppTypography::monospaceFont(double size)
{
    return monospaceAtPixelSize(scaled(size));
}

QFont AppTypography::monospaceAtPixelSize(int pixelSize, double letterSpacing)
{
    QFont font;
    font.setFamilies(AppFonts::monospace());
    // Steers font matching to a fixed-pitch font when none of the listed families is installed.
    font.setStyleHint(QFont::Monospace);
    // Clamped again because QML can call this directly, without going through scaled().
    font.setPixelSize(std::max(1, pixelSize));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace corvane
