#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Version, build number and identifier of the running program, from the build settings.
struct PackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;

    static std::optional<PackageInfo> current();
};

} // namespace corvane
