#pragma once

#include <nlohmann/json.hpp>

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The TUN configuration for one connection, worked out from the shipped template. Pure: JSON in,
// JSON out; what the caller must read (the template, the bundled rule sets, the server's
// addresses) comes in as values, and what is worth logging comes back as notes.
class TunConfig
{
public:
    using json = nlohmann::ordered_json;

    // Loopback listener of the template that shows sing-box is running.
    static constexpr int listenerPort = 10814;

    struct Endpoints
    {
        QStringList bypassRuleSets {}; // rule-set tags routed around the tunnel
        QSet<QString> bundledRuleSets {}; // tags whose ".srs" file ships in the asset directory
        bool ipv6Enabled = true;
        int socksPort = 0; // the connection core's SOCKS port
        QString cachePath {}; // where sing-box keeps its cache file
        int listenerPort = 0; // the loopback listener's port; 0 keeps the template's
    };

    // Where the server is, for the route around the tunnel.
    struct ServerHost
    {
        std::optional<QString> host; // none: the link has none, or cannot be read
        bool isAddress = false; // an IP literal: no lookup needed
        QStringList notes; // log lines
    };

    // The rule-set bypass, the IPv6 policy, the SOCKS port, the listener port and the cache path. Raises when a
    // member the patch needs has the wrong kind.
    static QStringList applyEndpoints(json &config, const Endpoints &endpoints);
    // The link's server host; never raises and never quotes the link.
    static ServerHost serverHostOf(const QString &link);
    // Routes the server's own addresses around the tunnel (and resolves a domain host through
    // the local resolver).
    static QStringList applyServerBypass(json &config, const QString &host, bool isDomain, const QStringList &addresses);

    // The steps, each on its own.
    static QStringList applyRuleSetBypass(json &config, const QStringList &tags, const QSet<QString> &bundled);
    static void applyIpv6Policy(json &config, bool ipv6Enabled);
    // Moves the loopback listener to `port`.
    static void applyListenerPort(json &config, int port);
    // The loopback listener's port, when the configuration has one.
    static std::optional<int> listenerPortOf(const json &config);
    // A "tun.json" larger than this is not read for its listener.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;
};

} // namespace corvane
