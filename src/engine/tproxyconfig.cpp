#include "engine/tproxyconfig.h"

#include <QHostAddress>
#include <QList>

namespace corvane {

using nlohmann::ordered_json;

namespace {

constexpr const char *kInbound4 = "tproxy-in";
constexpr const char *kInbound6 = "tproxy-in6";
constexpr const char *kDnsOut = "dns-out";
constexpr const char *kDnsInternal = "dns-internal";

ordered_json transparentInbound(const char *tag, const char *listen, quint16 port)
{
    return {
        { "tag", tag },
        { "port", port },
        { "listen", listen },
        { "protocol", "dokodemo-door" },
        { "settings", { { "network", "tcp,udp" }, { "followRedirect", true } } },
        { "streamSettings", { { "sockopt", { { "tproxy", "tproxy" } } } } },
    };
}

void markOutbound(ordered_json &outbound, quint32 mark)
{
    if (!outbound.is_object())
        return;
    ordered_json &stream = outbound["streamSettings"];
    if (!stream.is_object())
        stream = ordered_json::object();
    ordered_json &sockopt = stream["sockopt"];
    if (!sockopt.is_object())
        sockopt = ordered_json::object();
    sockopt["mark"] = mark;
}

bool isPublic(const QHostAddress &address)
{
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isBroadcast()
        || address.isNull())
        return false;
    // Private and unique-local ranges: the LAN, which the far end of the proxy cannot reach.
    static const QList<QPair<QHostAddress, int>> privateRanges {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
    };
    for (const auto &range : privateRanges)
        if (address.isInSubnet(range))
            return false;
    return true;
}

} // namespace

ordered_json tproxyConfig(ordered_json profile, const TproxySettings &settings)
{
    if (!profile.is_object())
        profile = ordered_json::object();

    ordered_json inbounds = ordered_json::array({ transparentInbound(kInbound4, "127.0.0.1", settings.port) });
    if (settings.ipv6Enabled)
        inbounds.push_back(transparentInbound(kInbound6, "::1", settings.port));
    profile["inbounds"] = std::move(inbounds);

    ordered_json &outbounds = profile["outbounds"];
    if (!outbounds.is_array())
        outbounds = ordered_json::array();
    // Without proxySettings the dns outbound would send what it does not answer itself (queries
    // other than A and AAAA) straight to the resolver, around the proxy.
    outbounds.push_back({ { "tag", kDnsOut }, { "protocol", "dns" }, { "proxySettings", { { "tag", "proxy" } } } });
    // A socket without our mark is captured again: a loop.
    for (ordered_json &outbound : outbounds)
        markOutbound(outbound, settings.mark);

    ordered_json servers = ordered_json::array();
    for (const QString &server : settings.dnsServers)
        servers.push_back(server.toStdString());
    profile["dns"] = { { "servers", std::move(servers) }, { "tag", kDnsInternal } };

    ordered_json &routing = profile["routing"];
    if (!routing.is_object())
        routing = ordered_json::object();
    ordered_json rules = ordered_json::array({
        { { "type", "field" }, { "inboundTag", ordered_json::array({ kDnsInternal }) }, { "outboundTag", "proxy" } },
        { { "type", "field" }, { "inboundTag", ordered_json::array({ kInbound4, kInbound6 }) }, { "port", "53" },
            { "outboundTag", kDnsOut } },
    });
    if (auto existing = routing.find("rules"); existing != routing.end() && existing->is_array())
        for (ordered_json &rule : *existing)
            rules.push_back(std::move(rule));
    routing["rules"] = std::move(rules);

    // The statistics API has no place here: its inbound is gone.
    profile.erase("api");
    profile.erase("stats");
    return profile;
}

QStringList coreDnsServers(const QByteArray &resolvConf, bool ipv6Enabled)
{
    QStringList servers;
    for (const QByteArray &raw : resolvConf.left(64 * 1024).split('\n')) {
        const QList<QByteArray> words = raw.simplified().split(' ');
        if (words.size() < 2 || words[0] != "nameserver")
            continue;
        const QHostAddress address(QString::fromLatin1(words[1]));
        if (!isPublic(address))
            continue;
        if (address.protocol() == QAbstractSocket::IPv6Protocol && !ipv6Enabled)
            continue;
        const QString text = address.toString();
        if (!servers.contains(text))
            servers.append(text);
        if (servers.size() == 4)
            break;
    }
    if (servers.isEmpty())
        servers = { QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8") };
    return servers;
}

} // namespace corvane
