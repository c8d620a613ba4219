/*
 * Copies the build's constants, read as UTF-8, into a PackageInfo; the result always holds a
 * value.
 */
#include "app/platform/packageinfo.h"

#include <corvane/buildsettings.h>

namespace corvane {

std::optional<PackageInfo> PackageInfo::current()
{
    return PackageInfo{QString::fromUtf8(build::appName), QString::fromUtf8(build::appId),
                       QString::fromUtf8(build::version), QString::fromUtf8(build::buildNumber)};
}

} // namespace corvane
