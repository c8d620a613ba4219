#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Which palette the application uses. `system` is the default palette; it does not follow the
// operating system's light or dark mode (the application is always dark).
enum class AppThemeId { system, aurora, terra };

// Linear text scale of the whole interface.
enum class AppTextScale { small, normal, large };

// Stored "appearance_theme": exactly "aurora" or "terra", anything else (or none) is `system`.
AppThemeId appThemeIdFromStored(const std::optional<QString> &stored);
// Stored "appearance_text_scale": exactly "small" or "large", anything else (or none) is `normal`.
AppTextScale appTextScaleFromStored(const std::optional<QString> &stored);

// 0.88, 1.0 or 1.16.
double appTextScaleFactor(AppTextScale scale);

QString appThemeIdName(AppThemeId theme);
QString appTextScaleName(AppTextScale scale);

} // namespace corvane
