/*
 * Looks up the palette on every call instead of caching it, so the shared instance only has to
 * pass theme changes on to QML.
 */
#include "app/presentation/theme/themecolors.h"

#include "app/appearance/appearancescope.h"

#include <QJSEngine>

namespace corvane {

AppColors::AppColors()
{
    connect(&AppearanceScope::instance(), &AppearanceScope::themeChanged, this, &AppColors::paletteChanged);
}

AppColors &AppColors::instance()
{
    static AppColors *colors = new AppColors; // QML may hold it until the very end
    return *colors;
}

AppColors *AppColors::create(QQmlEngine *, QJSEngine *)
{
    AppColors *colors = &instance();
    // Without this the engine would delete the shared object when it goes away.
    QJSEngine::setObjectOwnership(colors, QJSEngine::CppOwnership);
    return colors;
}

const AppPalette &AppColors::palette()
{
    return AppPalette::forTheme(AppearanceScope::instance().theme());
}

} // namespace corvane
