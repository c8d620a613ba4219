/*
 * Builds the colours and fonts handed to Qt Quick Controls and sets up the toolkit at startup. The
 * shared instance stores no theme data: it merges AppearanceScope's theme and text scale signals
 * into one, after which QML bindings call dark() again for new values.
 */
#include "app/presentation/theme/theme.h"

#include "app/appearance/appearancescope.h"
#include "app/presentation/theme/themecolors.h"
#include "app/presentation/theme/themefonts.h"
#include "app/presentation/theme/themetypography.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickStyle>

namespace corvane {

AppTheme::AppTheme()
{
    connect(&AppearanceScope::instance(), &AppearanceScope::themeChanged, this, &AppTheme::changed);
    // The fonts in the data are already scaled, so a new text scale makes them stale just as a new
    // theme does the colours.
    connect(&AppearanceScope::instance(), &AppearanceScope::textScaleChanged, this, &AppTheme::changed);
}

AppTheme &AppTheme::instance()
{
    static AppTheme *theme = new AppTheme; // QML may hold it until the very end
    return *theme;
}

AppTheme *AppTheme::create(QQmlEngine *, QJSEngine *)
{
    AppTheme *theme = &instance();
    // A singleton's engine otherwise owns what create() returns and would delete it, leaving
    // instance() with a dangling reference.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

AppThemeData AppTheme::dark()
{
    const AppPalette &palette = AppColors::palette();
    AppThemeData data;
    data.dark = true;
    data.primary = palette.primary;
    data.secondary = palette.primaryBegin;
    data.error = palette.disconnectedRed;
    data.surface = palette.background;
    data.surfaceContainerHighest = palette.backgroundVariant;
    data.background = QColor(0x12, 0x12, 0x12);
    data.onColor = Qt::white;
    data.pageBackground = palette.background;
    data.fontFamily = AppFonts::sans();
    // Sizes go in unscaled because font() applies the text scale: 16 at a scale of 1.5 gives 24
    // pixels.
    data.titleMedium = AppTypography::font(16, QFont::Medium);
    data.titleMediumLineHeight = 1.2;
    data.bodyMedium = AppTypography::font(14);
    data.snackBarBackground = palette.backgroundVariant;
    data.snackBarFont = AppTypography::font(14, QFont::Medium);
    return data;
}

void AppTheme::applyToToolkit()
{
    AppFonts::load();
    QFont font = QGuiApplication::font();
    font.setFamily(AppFonts::sans());
    QGuiApplication::setFont(font);
    // QQuickStyle::name() already answers "Basic" before anything loads, so ask the environment
    // whether someone chose a style.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        // The style must be set before any QML that imports Qt Quick Controls loads; later calls
        // have no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_THEME"))
            qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    }
}

} // namespace corvane
