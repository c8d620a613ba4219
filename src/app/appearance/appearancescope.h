#pragma once

#include "app/appearance/appearance.h"

#include <QObject>

namespace corvane {

// The three process-wide appearance values. AppColors, AppTheme and AppTypography follow
// `theme` and `textScale`; the root rebuilds the interface when any of them changes.
// QML reads it as the singleton `AppearanceScope` (presentation/theme/appearancescopeqml.h).
class AppearanceScope : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString themeName READ themeName NOTIFY themeChanged)
    Q_PROPERTY(QString textScaleName READ textScaleName NOTIFY textScaleChanged)
    Q_PROPERTY(double textScaleFactor READ textScaleFactor NOTIFY textScaleChanged)
    Q_PROPERTY(bool scrollIndicator READ scrollIndicator NOTIFY scrollIndicatorChanged)

public:
    static AppearanceScope &instance();

    AppThemeId theme() const { return theme_; }
    AppTextScale textScale() const { return textScale_; }
    bool scrollIndicator() const { return scrollIndicator_; }

    QString themeName() const { return appThemeIdName(theme_); }
    QString textScaleName() const { return appTextScaleName(textScale_); }
    double textScaleFactor() const { return appTextScaleFactor(textScale_); }

    // Each tells listeners only of a real change.
    void setTheme(AppThemeId theme);
    void setTextScale(AppTextScale scale);
    void setScrollIndicator(bool shown);

Q_SIGNALS:
    void themeChanged();
    void textScaleChanged();
    void scrollIndicatorChanged();

private:
    AppearanceScope() = default;

    AppThemeId theme_ = AppThemeId::system;
    AppTextScale textScale_ = AppTextScale::normal;
    bool scrollIndicator_ = false;
};

} // namespace corvane
