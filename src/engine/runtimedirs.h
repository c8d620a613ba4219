#pragma once

#include <QByteArray>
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

// "$HOME/Library/Application Support/Corvane VPS", created on demand and kept private to the
// user (0700): it holds the key and the session record. Empty when HOME is not set: a shared
// folder under /tmp would let other users read or plant those files.
QString macosWritableDir();
// The same, raising a clear error instead of giving an empty path.
QString requireWritableDir();

// Writes `content` to `path` atomically, readable by the user only (0600). Raises on failure.
void writePrivateFile(const QString &path, const QByteArray &content);

// The address that latency probes time: the build setting, or CORVANE_CONNECTIVITY_URL when set.
QString connectivityCheckUrl();

} // namespace corvane
