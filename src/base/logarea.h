#pragma once

#include <QLoggingCategory>
#include <QString>

namespace corvane {

// A logging category together with the bracketed tag its lines carry in the connection log.
// Several areas may share one category name (lines with and without a tag, say); filtering with
// QT_LOGGING_RULES works on the name.
class LogArea
{
public:
    // `tag` is written as "[tag] " before each message; null for lines that carry none.
    LogArea(const char *categoryName, const char *tag = nullptr);
    LogArea(const LogArea &) = delete;
    LogArea &operator=(const LogArea &) = delete;

    const QLoggingCategory &category() const noexcept { return category_; }
    // The message as the log shows it.
    QString decorate(const QString &message) const { return prefix_.isEmpty() ? message : prefix_ + message; }

private:
    QLoggingCategory category_;
    QString prefix_;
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
extern const LogArea engineTun;      // corvane.engine.tun, [TUN]
extern const LogArea engineXray;     // corvane.engine.xray, [xray]
extern const LogArea engineSingBox;  // corvane.engine.singbox, [sing-box]
extern const LogArea engineDns;      // corvane.engine.dns, [DNS]
extern const LogArea engineProbe;    // corvane.engine.probe, [probe]
} // namespace lc

} // namespace corvane
