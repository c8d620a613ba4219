#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace corvane {

// One session as the helper hands it to the root side, every field already checked.
struct SessionParams
{
    // Where the core's own connections go, never captured: IPv4 in dotted-quad form, IPv6 as
    // inet_ntop writes it (an IPv4-mapped IPv6 address arrives in its IPv4 form). May be empty.
    QStringList serverAddresses;
    // The core's transparent inbound on 127.0.0.1 and ::1; 1024-65535.
    quint16 tproxyPort = 0;
    // Off: IPv6 that is not local is refused rather than proxied.
    bool ipv6Enabled = false;
    // Canonical path of a regular, root-owned file that only root can change, in directories only
    // root can change. Neither setuid nor setgid, and others may run it.
    QString corePath;
    // The core's configuration, UTF-8, at most 1 MiB. Only the unprivileged core may read it:
    // root never parses or runs it.
    QByteArray coreConfig;
};

// The root side of a session: routing (nftables, ip rule and route) and the core, started as a
// system user of its own. The helper drives it from its one thread.
class PrivilegedBackend
{
public:
    // `exitCode` is the core's exit status, or 128 + the signal number when a signal ended it;
    // `lastLines` is the end of what the core wrote (stdout and stderr), a few kilobytes at most.
    using CoreExitHandler = std::function<void(int exitCode, const QString &lastLines)>;

    virtual ~PrivilegedBackend() = default;

    // Sets up routing and starts the core. Throws std::runtime_error with a message the user may
    // read when it cannot; nothing of the attempt is then left behind. Called only without a
    // session (the helper stops the previous one first).
    virtual void startSession(const SessionParams &params) = 0;
    // Stops the core and removes the routing. Never throws; does nothing without a session. Once
    // it returns, that session's core exit is no longer reported.
    virtual void stopSession() = 0;
    // Removes what an earlier run of the helper may have left (the ip rule and route; the owner
    // table died with that run). Called once at start before anything else, and on request
    // without a session. Never throws.
    virtual void removeLeftovers() = 0;

    // The helper's handler for a core that ended by itself. Call it through reportCoreExit() from
    // the event loop of the helper's thread, never from inside one of the calls above.
    void setCoreExitHandler(CoreExitHandler handler) { coreExitHandler_ = std::move(handler); }

protected:
    void reportCoreExit(int exitCode, const QString &lastLines)
    {
        if (coreExitHandler_)
            coreExitHandler_(exitCode, lastLines);
    }

private:
    CoreExitHandler coreExitHandler_;
};

} // namespace corvane
