#pragma once

#include "helper/privilegedbackend.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {

struct RealBackendOptions
{
    // The system user (and its group) the core runs as; data/linux/corvane-vps.sysusers makes it.
    QString coreUser = QStringLiteral("corvane-vps-core");
    // Root-owned folder for copies of cores that carry file capabilities.
    QString runtimeDirectory = QStringLiteral("/run/corvane-vps");
    // "NAME=value" entries for the core's otherwise empty environment.
    QStringList coreEnvironment;
    // How long a started core may take to listen on its transparent inbound.
    int listenTimeoutMs = 10000;
};

// The root side for real: LinuxRouting plus CoreProcess. Needs root (or CAP_NET_ADMIN with the
// capabilities setpriv hands on) and its own thread's event loop for the core's exit report.
// Used by the D-Bus helper, and in-process by the engine when the program itself runs as root.
std::unique_ptr<PrivilegedBackend> makeRealBackend(RealBackendOptions options = {});

} // namespace corvane
