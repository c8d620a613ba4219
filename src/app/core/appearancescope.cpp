/*
 * Holds the process-wide appearance settings for QML; each setter stores a value and emits its
 * signal only when the value differs from the current one.
 */
#include "app/core/appearancescope.h"

#include <QJSEngine>

namespace corvane {

AppearanceScope &AppearanceScope::instance()
{
    static AppearanceScope *scope = new AppearanceScope; // QML may hold it until the very end
    return *scope;
}

AppearanceScope *AppearanceScope::create(QQmlEngine *, QJSEngine *)
{
    AppearanceScope *scope = &instance();
    QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

void AppearanceScope::setTheme(AppThemeId theme)
{
    if (theme == theme_)
        return;
    // Stored before the signal, so a binding that re-reads the theme sees the new one.
    theme_ = theme;
    Q_EMIT themeChanged();
}

void AppearanceScope::setTextScale(AppTextScale scale)
{
    if (scale == textScale_)
        return;
    textScale_ = scale;
    Q_EMIT textScaleChanged();
}

void AppearanceScope::setScrollIndicator(bool shown)
{
    if (shown == scrollIndicator_)
        return;
    scrollIndicator_ = shown;
    Q_EMIT scrollIndicatorChanged();
}

} // namespace corvane
