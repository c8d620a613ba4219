#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The directory that holds the shipped core executables ("xray", "sing-box"), as the resource
// plug-in answers "resourcesPath" on "corvane/desktop". None when the plug-in has no such
// directory. Not cached; a missing plug-in reaches the caller as MissingPluginException.
QCoro::Task<std::optional<QString>> bundledResourcesDir();

// The asset directory: the parent of the resources directory. It holds "tun.template.json",
// the rule sets in "srss" and the core's data files, and is the working directory of every core.
QString assetDirOf(const QString &resourcesDir);

// "$HOME/Library/Application Support/Corvane VPS" ("/tmp/..." without HOME), created on demand.
// A failure to create it is ignored: the path is returned all the same.
QString macosWritableDir();

// The address that latency probes time: the build setting, or CORVANE_CONNECTIVITY_URL when set.
QString connectivityCheckUrl();

} // namespace corvane
