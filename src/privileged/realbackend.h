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

// The root side for real: LinuxRouting plus CoreProcess. Used by the D-Bus helper, and in-process
// by the engine when the program itself runs as root.
//
// startSession() applies the routing, starts the core and returns once the core listens on the
// transparent inbound (127.0.0.1, and ::1 with IPv6): some tens of milliseconds, at most
// listenTimeoutMs. It blocks the calling thread meanwhile, and the core dies with the thread that
// started it, so a program calls it from a thread of its own that outlives the session, never
// from the UI thread. The core's exit is reported from that thread's event loop, after the
// routing is already gone.
std::unique_ptr<PrivilegedBackend> makeRealBackend(RealBackendOptions options = {});

} // namespace corvane
