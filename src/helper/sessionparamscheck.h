#pragma once

#include "helper/privilegedbackend.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The checks on what a caller of Connect sends. Each gives an empty string when the value is
// acceptable and otherwise a message naming what is wrong (never echoing the configuration).
class SessionParamsCheck
{
public:
    static constexpr int kMaxServerAddresses = 64;
    static constexpr int kMaxAddressLength = 64;
    static constexpr quint16 kMinPort = 1024;
    static constexpr qsizetype kMaxConfigBytes = 1024 * 1024;
    static constexpr qsizetype kMaxPathBytes = 4095;

    // What can be judged from the values alone; fills `out` (the core path still as given).
    // Cheap and reveals nothing about the machine, so it runs before authorisation.
    static QString checkArguments(const QStringList &serverAddresses, uint tproxyPort, bool ipv6Enabled,
                                  const QString &corePath, const QString &coreConfig, SessionParams &out);

    // One server address; on success `canonical` is its normal text form.
    static QString checkAddress(const QString &address, QString &canonical);

    // The core on disk: absolute, no "..", resolving to a regular root-owned file that group and
    // others cannot write, neither setuid nor setgid, runnable by others, in a directory only root
    // can change, under directories that are root-owned and either closed to others or sticky.
    // On success `canonicalPath` is the resolved path, which then cannot change under the helper.
    // Looks at the file system, so it runs only for authorised callers.
    static QString checkCoreFile(const QString &path, QString &canonicalPath);

private:
    static QString checkCorePathText(const QString &path);
};

} // namespace corvane
