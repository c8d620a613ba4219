#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace corvane {

// What turns a link's profile into the configuration of a core behind nftables TPROXY.
struct TproxySettings
{
    quint16 port = 0; // the dokodemo-door inbound on 127.0.0.1 (and ::1 with IPv6)
    quint32 mark = 0; // put on every outbound socket, so routing lets the core's own traffic out
    bool ipv6Enabled = false;
    QStringList dnsServers; // what the core's resolver asks, through the proxy
};

// The profile (XrayProfile without API) with its inbounds replaced by the transparent inbound,
// every outbound marked, and DNS (port 53) answered by a dns outbound that resolves through the
// proxy. Never throws for an odd shape: members of unexpected types are replaced.
nlohmann::ordered_json tproxyConfig(nlohmann::ordered_json profile, const TproxySettings &settings);

// The resolvers the core should use, read from resolv.conf text: the machine's public name
// servers (a server on this machine or the LAN cannot be reached through the proxy), else
// 1.1.1.1 and 8.8.8.8. IPv6 servers only with IPv6 on. At most four.
QStringList coreDnsServers(const QByteArray &resolvConf, bool ipv6Enabled);

} // namespace corvane
