/*
 * Edits a parsed sing-box configuration in place until it fits one connection, without touching
 * files or the network. The caller runs applyEndpoints() first, which applies the rule-set, IPv6,
 * cache, SOCKS and listener steps. serverHostOf() then takes the host from the link, and
 * applyServerBypass() receives it with the addresses the caller has looked up. The patch steps
 * skip a section that is absent, but raise when a list or object they have to change is of another
 * kind. Such an error can come after earlier steps have already changed the JSON, so a
 * half-patched object must not be written out.
 */
#include "engine/tunconfig.h"

#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <QRegularExpression>

#include <stdexcept>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;

// applyIpv6Policy() looks for exactly this text in the template and adds the same text back, so
// the template's entry has to match it character for character.
const char *const ipv6TunAddress = "fdfe:dcba:9876::1/126";

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

json toJsonList(const QStringList &items)
{
    // Starts as an explicit array, so that no items give [] and not the null a default-constructed
    // json would be.
    json list = json::array();
    for (const QString &item : items)
        list.push_back(item.toStdString());
    return list;
}

// A member the patch needs to be an object: null when absent, an error when of another kind.
json *objectMember(json &parent, const char *key)
{
    // The result points into `parent` itself. An ordered_json object keeps its members in a
    // vector, so adding or erasing a member of `parent` can leave the pointer dangling; changing
    // what is inside the member does not.
    if (!parent.is_object())
        return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return &*it;
}

// The same for a list.
json *listMember(json &parent, const char *key)
{
    if (!parent.is_object())
        return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not a list");
    return &*it;
}

bool hasText(const json &object, const char *key, const char *value)
{
    // A true result also proves that `object` is a JSON object, which is why callers index into it
    // straight afterwards. A missing key or a value that is not a string simply does not match.
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get<std::string>() == value;
}

} // namespace

QStringList TunConfig::applyEndpoints(json &config, const Endpoints &endpoints)
{
    if (!config.is_object())
        throw std::runtime_error("tun.json is not a JSON object");
    QStringList notes = applyRuleSetBypass(config, endpoints.bypassRuleSets, endpoints.bundledRuleSets);
    applyIpv6Policy(config, endpoints.ipv6Enabled);

    // The path is set just where the template already has a cache_file object; the section is
    // never created here, and another kind is passed over without an error.
    auto experimental = config.find("experimental");
    if (experimental != config.end() && experimental->is_object()) {
        auto cacheFile = experimental->find("cache_file");
        if (cacheFile != experimental->end() && cacheFile->is_object())
            (*cacheFile)["path"] = endpoints.cachePath.toStdString();
    }
    if (json *outbounds = listMember(config, "outbounds")) {
        for (json &outbound : *outbounds) {
            if (hasText(outbound, "tag", "proxy"))
                outbound["server_port"] = endpoints.socksPort;
        }
    }
    // Zero means the template's own port stays.
    if (endpoints.listenerPort > 0)
        applyListenerPort(config, endpoints.listenerPort);
    return notes;
}

void TunConfig::applyListenerPort(json &config, int port)
{
    if (json *inbounds = listMember(config, "inbounds")) {
        for (json &inbound : *inbounds) {
            // Changes inbounds that already carry a listen_port on the loopback address, so a tun
            // inbound, which has none, is left alone.
            if (hasText(inbound, "listen", "127.0.0.1") && inbound.contains("listen_port"))
                inbound["listen_port"] = port;
        }
    }
}

std::optional<int> TunConfig::listenerPortOf(const json &config)
{
    // Indexing a const json with a missing key is undefined, so contains() has to come before
    // config["inbounds"].
    if (!config.is_object() || !config.contains("inbounds") || !config["inbounds"].is_array())
        return std::nullopt;
    for (const json &inbound : config["inbounds"]) {
        if (hasText(inbound, "listen", "127.0.0.1") && inbound.contains("listen_port")
            && inbound["listen_port"].is_number_integer()) {
            const int port = inbound["listen_port"].get<int>();
            // Ports 1 to 65535 are accepted. An entry with 0 or 70000 is passed over and the
            // search goes on with the next inbound.
            if (port > 0 && port < 65536)
                return port;
        }
    }
    return std::nullopt;
}

TunConfig::ServerHost TunConfig::serverHostOf(const QString &link)
{
    ServerHost result;
    try {
        const std::string parsed = links::ShareLink::parse(link.toStdString())->serverHost();
        if (!parsed.empty())
            result.host = QString::fromStdString(parsed);
    } catch (const std::exception &) {
        // The parser's text quotes the link, and with it the user's key.
        result.notes << QStringLiteral("Failed to parse share link for bypass");
    }
    // Reached for a link that failed to parse as well as for one that parsed without a host, so
    // the first case returns two notes.
    if (!result.host) {
        result.notes << QStringLiteral("WARNING: share link has no host; server-IP bypass NOT added");
        return result;
    }
    // Only the shape is tested: four groups of one to three digits, or any colon for IPv6, which a
    // domain name cannot contain. Whatever else the host is counts as a domain and needs a lookup.
    static const QRegularExpression ipv4Literal(QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}$"));
    result.isAddress = ipv4Literal.match(*result.host).hasMatch() || result.host->contains(QLatin1Char(':'));
    return result;
}

QStringList TunConfig::applyServerBypass(json &config, const QString &host, bool isDomain, const QStringList &addresses)
{
    QStringList notes;
    // Independent of `addresses`: the DNS rule is added even if the lookup found nothing, so the
    // name is still resolved outside the proxy.
    if (isDomain) {
        if (json *dns = objectMember(config, "dns")) {
            if (json *dnsRules = listMember(*dns, "rules")) {
                dnsRules->insert(dnsRules->begin(),
                    json { { "server", "local_local" }, { "domain", json::array({ host.toStdString() }) } });
            }
        }
    }
    if (json *route = objectMember(config, "route")) {
        if (json *rules = listMember(*route, "rules")) {
            // sing-box takes the first rule that matches, so this one goes to the front, ahead of
            // rejects and rule sets. Without it the core's own connection to the server could be
            // caught by the tunnel and sent back to the core. The suffix limits each entry to a
            // single host: /32 for IPv4, /128 for IPv6.
            if (!addresses.isEmpty()) {
                QStringList cidrs;
                for (const QString &address : addresses)
                    cidrs << address
                            + (address.contains(QLatin1Char(':')) ? QStringLiteral("/128") : QStringLiteral("/32"));
                rules->insert(rules->begin(), json { { "outbound", "direct" }, { "ip_cidr", toJsonList(cidrs) } });
                notes << QStringLiteral("Server bypass active: ") + host + QStringLiteral(" → ")
                        + listText(addresses) + QStringLiteral(" (NEFilter-safe, proc_pidpath-independent)");
            } else {
                notes << QStringLiteral("WARNING: vless host ") + quoted(host)
                        + QStringLiteral(" is a domain, not an IP literal; server-IP bypass NOT added. Connect may "
                                         "hang or loop on machines with NEFilter system extensions or adhoc-signed "
                                         "core binaries");
            }
        }
    }
    return notes;
}

QStringList TunConfig::applyRuleSetBypass(json &config, const QStringList &tags, const QSet<QString> &bundled)
{
    QStringList notes;
    if (tags.isEmpty())
        return notes;
    json *route = objectMember(config, "route");
    if (!route)
        return notes;
    // Both pointers lead to members of `route`. The code below grows the two lists but adds no
    // member to `route`, so they stay valid.
    json *rules = listMember(*route, "rules");
    json *ruleSets = listMember(*route, "rule_set");
    if (!rules || !ruleSets)
        return notes;

    QSet<QString> known;
    for (const json &entry : *ruleSets) {
        if (entry.is_object() && entry.contains("tag") && entry["tag"].is_string())
            known.insert(QString::fromStdString(entry["tag"].get<std::string>()));
    }
    QStringList active;
    // A tag the template declares is used as it is, one with a bundled file is declared first, and
    // any other is skipped with a note. A rule must not name an undeclared set, since sing-box
    // refuses such a configuration.
    for (const QString &tag : tags) {
        if (known.contains(tag)) {
            active << tag;
        } else if (bundled.contains(tag)) {
            ruleSets->push_back(json { { "tag", tag.toStdString() }, { "type", "local" }, { "format", "binary" },
                { "path", ("./srss/" + tag + ".srs").toStdString() } });
            // Keeps a tag that occurs twice in `tags` from being declared twice.
            known.insert(tag);
            active << tag;
        } else {
            notes << QStringLiteral("rule-set ") + tag + QStringLiteral(".srs not bundled — category skipped");
        }
    }
    if (active.isEmpty())
        return notes;

    // The direct rule has to stand before the first reject, or traffic of a bypassed set could be
    // rejected before it is reached. With no reject rule, find_if gives end() and the rule is
    // appended.
    auto firstReject = std::find_if(
        rules->begin(), rules->end(), [](const json &rule) { return hasText(rule, "action", "reject"); });
    rules->insert(firstReject, json { { "outbound", "direct" }, { "rule_set", toJsonList(active) } });

    // Only sets of domain names can choose a DNS server. With "geoip-ru" and "geosite-ru" active,
    // the route rule names both, the DNS rule just "geosite-ru".
    QStringList domainSets;
    for (const QString &tag : std::as_const(active)) {
        if (tag.startsWith(QLatin1String("geosite-")))
            domainSets << tag;
    }
    if (!domainSets.isEmpty()) {
        if (json *dns = objectMember(config, "dns")) {
            if (json *dnsRules = listMember(*dns, "rules"))
                dnsRules->push_back(json { { "rule_set", toJsonList(domainSets) }, { "server", "direct_dns" } });
        }
    }
    notes << QStringLiteral("Direct bypass rule-sets: ") + listText(active);
    return notes;
}

void TunConfig::applyIpv6Policy(json &config, bool ipv6Enabled)
{
    if (json *inbounds = listMember(config, "inbounds")) {
        for (json &inbound : *inbounds) {
            if (!hasText(inbound, "type", "tun"))
                continue;
            json address = json::array();
            auto it = inbound.find("address");
            if (it != inbound.end() && !it->is_null()) {
                if (!it->is_array())
                    throw std::runtime_error("\"address\" is not a list");
                address = *it;
            }
            // Removing the address before the optional add means it is not doubled when the
            // configuration was patched before. With IPv6 on it ends up last in the list; the
            // other addresses keep their order.
            auto v6 = std::find(address.begin(), address.end(), json(ipv6TunAddress));
            if (v6 != address.end())
                address.erase(v6);
            if (ipv6Enabled)
                address.push_back(ipv6TunAddress);
            inbound["address"] = address;
        }
    }
    // With IPv6 off, names resolve to IPv4 addresses alone, in step with a tunnel that lost its
    // IPv6 address. With it on, erasing the key returns sing-box to its default strategy.
    if (json *dns = objectMember(config, "dns")) {
        if (ipv6Enabled)
            dns->erase("strategy");
        else
            (*dns)["strategy"] = "ipv4_only";
    }
}

} // namespace corvane
