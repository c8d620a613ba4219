/*
 * Converts stored appearance text to enum values and back, so that a name written by one half
 * reads back as the same value through the other. Matching is exact and case-sensitive; missing or
 * unknown text gives the default.
 */
#include "app/appearance/appearance.h"

namespace corvane {

AppThemeId appThemeIdFromStored(const std::optional<QString> &stored)
{
    // An empty optional compares unequal to a string, so a missing value needs no check of its
    // own.
    if (stored == u"aurora")
        return AppThemeId::aurora;
    if (stored == u"terra")
        return AppThemeId::terra;
    return AppThemeId::system;
}

AppTextScale appTextScaleFromStored(const std::optional<QString> &stored)
{
    if (stored == u"small")
        return AppTextScale::small;
    if (stored == u"large")
        return AppTextScale::large;
    return AppTextScale::normal;
}

double appTextScaleFactor(AppTextScale scale)
{
    switch (scale) {
    case AppTextScale::small:
        return 0.88;
    case AppTextScale::large:
        return 1.16;
    case AppTextScale::normal:
        // The default leaves the switch for the return below, which also catches a value outside
        // the enum.
        break;
    }
    return 1.0;
}

QString appThemeIdName(AppThemeId theme)
{
    switch (theme) {
    case AppThemeId::aurora:
        return QStringLiteral("aurora");
    case AppThemeId::terra:
        return QStringLiteral("terra");
    case AppThemeId::system:
        break;
    }
    return QStringLiteral("system");
}

QString appTextScaleName(AppTextScale scale)
{
    switch (scale) {
    case AppTextScale::small:
        return QStringLiteral("small");
    case AppTextScale::large:
        return QStringLiteral("large");
    case AppTextScale::normal:
        break;
    }
    return QStringLiteral("normal");
}

} // namespace corvane
