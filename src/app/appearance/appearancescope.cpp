/*
 * Keeps the current appearance values in one process-wide object. A setter drops an unchanged
 * value; otherwise it stores first and signals second, so a listener that reads back in its slot
 * gets the new value.
 */
#include "app/appearance/appearancescope.h"

namespace corvane {

AppearanceScope &AppearanceScope::instance()
{
    static AppearanceScope *scope = new AppearanceScope; // QML may hold it until the very end
    return *scope;
}

void AppearanceScope::setTheme(AppThemeId theme)
{
    if (theme == theme_)
        return;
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
