#pragma once

#include <QLoggingCategory>
#include <QString>

#include <span>

namespace corvane {

// A logging category together with the bracketed tag its lines carry in the connection log.
// Several areas may share one category name (lines with and without a tag, say); filtering with
// QT_LOGGING_RULES works on the name.
class LogArea
{
public:
    // `tag` is written as "[tag] " before each message; null for lines that carry none.
    LogArea(const char *categoryName, const char *tag = nullptr);
    // An area inside `parent`: its lines carry the parent's tag first, then its own.
    LogArea(const char *categoryName, const char *tag, const LogArea &parent);
    LogArea(const LogArea &) = delete;
    LogArea &operator=(const LogArea &) = delete;

    const QLoggingCategory &category() const noexcept { return category_; }
    // The message as the log shows it.
    QString decorate(const QString &message) const { return prefix_.isEmpty() ? message : prefix_ + message; }
    // The message with this area's own tag only, as the part that wrote it names it.
    QString decorateLocally(const QString &message) const { return ownPrefix_ + message; }

private:
    QLoggingCategory category_;
    QString prefix_;
    QString ownPrefix_;
};

// One area per part of the program the log names.
namespace lc {
extern const LogArea app;            // corvane
extern const LogArea startup;        // corvane.startup
extern const LogArea startupDi;      // corvane.startup, [DI]
extern const LogArea startupCore;    // corvane.startup, [Core]
extern const LogArea lifecycle;      // corvane.lifecycle, [Lifecycle]
extern const LogArea theme;          // corvane.theme, [Theme]
extern const LogArea ui;             // corvane.ui, [UI]
extern const LogArea crash;          // corvane.crash
extern const LogArea cloud;          // corvane.cloud, [Cloud]
extern const LogArea remoteConfig;   // corvane.remoteconfig
extern const LogArea update;         // corvane.update
extern const LogArea ads;            // corvane.ads
extern const LogArea adsTagged;      // corvane.ads, [Ads]
extern const LogArea deeplink;       // corvane.deeplink
extern const LogArea deeplinkTagged; // corvane.deeplink, [Deeplink]
extern const LogArea links;          // corvane.links, [Links]
extern const LogArea keys;           // corvane.keys
extern const LogArea catalogue;      // corvane.catalogue
extern const LogArea catalogueTagged; // corvane.catalogue, [Catalog]
extern const LogArea priority;       // corvane.priority, [ServerPriority]
extern const LogArea fastest;        // corvane.fastest
extern const LogArea fastestTagged;  // corvane.fastest, [Fastest]
extern const LogArea routing;        // corvane.routing, [Routing]
extern const LogArea ping;           // corvane.ping
extern const LogArea pingProbe;      // corvane.ping, [probe]
extern const LogArea traffic;        // corvane.traffic
extern const LogArea history;        // corvane.history, [History]
extern const LogArea vpn;            // corvane.vpn, [VPN]
extern const LogArea tunnel;         // corvane.tunnel
extern const LogArea tunnelTagged;   // corvane.tunnel, [Tunnel]
extern const LogArea tunnelProbe;    // corvane.tunnel, [Probe]
extern const LogArea engine;         // corvane.engine, [Tunnel Desktop]
// The engine's parts; their lines read "[Tunnel Desktop] [TUN] ...".
extern const LogArea engineTun;      // corvane.engine.tun, [TUN]
extern const LogArea engineXray;     // corvane.engine.xray, [xray]
extern const LogArea engineSingBox;  // corvane.engine.singbox, [sing-box]
extern const LogArea engineDns;      // corvane.engine.dns, [DNS]
extern const LogArea engineProbe;    // corvane.engine.probe, [probe]
extern const LogArea engineVpn;      // corvane.engine.vpn, [VPN]
extern const LogArea engineRecovery; // corvane.engine.recovery, [Recovery]

// All of the above, for tests that must cover each one; a new area goes here too.
std::span<const LogArea *const> every();
} // namespace lc

} // namespace corvane
