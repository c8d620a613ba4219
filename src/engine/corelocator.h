#pragma once

#include "links/corekind.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// A proxy core found on this machine and what it said it is.
struct FoundCore
{
    QString path; // absolute path of the executable
    links::CoreInfo info;
};

// Finds the proxy core to run: "xray" in the packager's folder (the resources directory, when
// there is one), then "xray" on PATH, then Debian's "v2ray" on PATH. Each candidate is asked its
// version ("xray version", "v2ray -version"); one that does not answer with a version it can
// read is passed over. The answer is kept per path and file time, so a core is asked once.
class CoreLocator
{
public:
    static QCoro::Task<std::optional<FoundCore>> find(
        std::optional<QString> resourcesDir, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    // The version of the core at `path`, asked once per path and file time.
    static QCoro::Task<std::optional<links::CoreInfo>> versionOf(QString path, std::chrono::milliseconds limit);

    // Tests only: forget what was asked.
    static void forgetVersions();
};

} // namespace corvane
