/*
 * Builds the log areas and the prefixes their lines carry. The constructors turn a tag into
 * finished prefix text once, so decorating a message later is only a concatenation. The global
 * areas are constructed in the order they are written here, which is why a parent must stand above
 * its parts; code that runs during static initialisation in another source file cannot count on
 * them yet.
 */
#include "base/logarea.h"

namespace corvane {

namespace {
QString tagText(const char *tag)
{
    // The trailing space belongs to the prefix, so prefixes can be chained and put before a
    // message as they are: "DI" gives "[DI] ". Null gives an empty string, which decorate passes
    // over.
    return tag ? QLatin1Char('[') + QString::fromUtf8(tag) + QLatin1String("] ") : QString();
}
} // namespace

// Copying prefix_ into ownPrefix_ relies on prefix_ being declared first in the class, as members
// are initialised in that order.
LogArea::LogArea(const char *categoryName, const char *tag)
    : category_(categoryName)
    , prefix_(tagText(tag))
    , ownPrefix_(prefix_)
{ }

// Copies the parent's full prefix and keeps no link to it, so areas can nest deeper. For
// engineTun, prefix_ is "[Tunnel Desktop] [TUN] " and ownPrefix_ is "[TUN] ".
LogArea::LogArea(const char *categoryName, const char *tag, const LogArea &parent)
    : category_(categoryName)
    , prefix_(parent.prefix_ + tagText(tag))
    , ownPrefix_(tagText(tag))
{ }

namespace lc {
const LogArea app("corvane");
const LogArea startup("corvane.startup");
const LogArea startupDi("corvane.startup", "DI");
const LogArea startupCore("corvane.startup", "Core");
const LogArea lifecycle("corvane.lifecycle", "Lifecycle");
const LogArea theme("corvane.theme", "Theme");
const LogArea ui("corvane.ui", "UI");
const LogArea crash("corvane.crash");
const LogArea cloud("corvane.cloud", "Cloud");
const LogArea remoteConfig("corvane.remoteconfig");
const LogArea update("corvane.update");
const LogArea ads("corvane.ads");
const LogArea adsTagged("corvane.ads", "Ads");
const LogArea deeplink("corvane.deeplink");
const LogArea deeplinkTagged("corvane.deeplink", "Deeplink");
const LogArea links("corvane.links", "Links");
const LogArea keys("corvane.keys");
const LogArea catalogue("corvane.catalogue");
const LogArea catalogueTagged("corvane.catalogue", "Catalog");
const LogArea priority("corvane.priority", "ServerPriority");
const LogArea fastest("corvane.fastest");
const LogArea fastestTagged("corvane.fastest", "Fastest");
const LogArea routing("corvane.routing", "Routing");
const LogArea ping("corvane.ping");
const LogArea pingProbe("corvane.ping", "probe");
const LogArea traffic("corvane.traffic");
const LogArea history("corvane.history", "History");
const LogArea vpn("corvane.vpn", "VPN");
const LogArea tunnel("corvane.tunnel");
const LogArea tunnelTagged("corvane.tunnel", "Tunnel");
const LogArea tunnelProbe("corvane.tunnel", "Probe");
const LogArea engine("corvane.engine", "Tunnel Desktop");
// Defined after `engine` in this file, so it is built before them.
const LogArea engineTun("corvane.engine.tun", "TUN", engine);
const LogArea engineXray("corvane.engine.xray", "xray", engine);
const LogArea engineSingBox("corvane.engine.singbox", "sing-box", engine);
const LogArea engineDns("corvane.engine.dns", "DNS", engine);
const LogArea engineProbe("corvane.engine.probe", "probe", engine);
const LogArea engineVpn("corvane.engine.vpn", "VPN", engine);
const LogArea engineRecovery("corvane.engine.recovery", "Recovery", engine);

std::span<const LogArea *const> every()
{
    // Static, because the returned span only points at it. The list is kept by hand: an area left
    // out still compiles and logs, but callers of every() do not see it.
    static const LogArea *const areas[] = { &app, &startup, &startupDi, &startupCore, &lifecycle, &theme, &ui,
        &crash, &cloud, &remoteConfig, &update, &ads, &adsTagged, &deeplink, &deeplinkTagged, &links, &keys,
        &catalogue, &catalogueTagged, &priority, &fastest, &fastestTagged, &routing, &ping, &pingProbe, &traffic,
        &history, &vpn, &tunnel, &tunnelTagged, &tunnelProbe, &engine, &engineTun, &engineXray, &engineSingBox,
        &engineDns, &engineProbe, &engineVpn, &engineRecovery };
    return areas;
}
} // namespace lc

} // namespace corvane
