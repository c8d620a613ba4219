#include "links/coreadapter.h"

#include <array>
#include <optional>

namespace corvane::links {

using nlohmann::ordered_json;

namespace {

std::string lowerCase(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text of a string member, or none for an absent member or one of another type.
std::optional<std::string> textAt(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Null, "", [] and {} say nothing: a core that lacks the setting loses nothing.
bool isUnset(const ordered_json &value)
{
    return value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty())
        || ((value.is_array() || value.is_object()) && value.empty());
}

// Renames a member in place, keeping its position; a member already called `to` is replaced.
void renameMember(ordered_json &object, const std::string &from, const std::string &to)
{
    if (!object.contains(from))
        return;
    ordered_json renamed = ordered_json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == to)
            continue;
        renamed[it.key() == from ? to : it.key()] = std::move(it.value());
    }
    object = std::move(renamed);
}

// Sets a member right after `after` (at the end when there is no such member).
void setAfter(ordered_json &object, const std::string &after, const std::string &key, ordered_json value)
{
    if (object.contains(key) || !object.contains(after)) {
        object[key] = std::move(value);
        return;
    }
    ordered_json result = ordered_json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        result[it.key()] = std::move(it.value());
        if (it.key() == after)
            result[key] = std::move(value);
    }
    object = std::move(result);
}

std::vector<std::string> keysOf(const ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

class V2RayAdapter
{
public:
    explicit V2RayAdapter(const CoreInfo &core)
        : core_(core)
        , name_(core.name())
    { }

    void adapt(ordered_json &config)
    {
        if (!config.is_object())
            return;
        if (auto outbounds = config.find("outbounds"); outbounds != config.end() && outbounds->is_array()) {
            for (ordered_json &outbound : *outbounds) {
                if (outbound.is_object())
                    adaptOutbound(outbound);
            }
        }
        if (auto inbounds = config.find("inbounds"); inbounds != config.end() && inbounds->is_array()) {
            for (ordered_json &inbound : *inbounds) {
                if (auto sniffing = inbound.find("sniffing"); sniffing != inbound.end() && sniffing->is_object())
                    adaptSniffing(*sniffing);
            }
        }
        if (auto routing = config.find("routing"); routing != config.end()) {
            if (auto rules = routing->find("rules"); rules != routing->end() && rules->is_array()) {
                for (const ordered_json &rule : *rules) {
                    for (const char *key : { "domain", "domains", "ip", "source", "sourceIP" })
                        checkDataFileRefs(rule, key);
                }
            }
        }
        if (auto dns = config.find("dns"); dns != config.end()) {
            if (auto servers = dns->find("servers"); servers != dns->end() && servers->is_array()) {
                for (const ordered_json &server : *servers) {
                    for (const char *key : { "domains", "expectIPs", "expectedIPs", "unexpectedIPs" })
                        checkDataFileRefs(server, key);
                }
            }
            if (auto hosts = dns->find("hosts"); hosts != dns->end() && hosts->is_object()) {
                for (auto it = hosts->begin(); it != hosts->end(); ++it)
                    checkDataFileRef(it.key());
            }
        }
    }

    std::vector<std::string> takeWarnings() { return std::move(warnings_); }

private:
    [[noreturn]] void refuse(std::string_view feature, std::string detail = {}) const
    {
        throw CoreUnsupportedError(feature, name_, std::move(detail));
    }

    void warn(const std::string &where, const std::string &text)
    {
        warnings_.push_back(where + ": " + text + " (" + name_ + ")");
    }

    void adaptOutbound(ordered_json &outbound)
    {
        const std::string where = "outbound \"" + textAt(outbound, "tag").value_or("") + "\"";
        const std::string protocol = lowerCase(textAt(outbound, "protocol").value_or(""));
        // Security first: of a REALITY key with the Vision flow, REALITY is what matters most.
        if (auto stream = outbound.find("streamSettings"); stream != outbound.end() && stream->is_object()) {
            adaptSecurity(*stream, where);
            adaptTransport(*stream, where);
            adaptSocketOptions(*stream, outbound, protocol, where);
        }
        if (auto settings = outbound.find("settings"); settings != outbound.end() && settings->is_object())
            checkAccounts(*settings, protocol);
    }

    void adaptSecurity(ordered_json &stream, const std::string &where)
    {
        const auto security = stream.find("security");
        if (security == stream.end() || !security->is_string())
            return;
        const std::string mode = lowerCase(security->get<std::string>());
        if (mode.empty() || mode == "none")
            return;
        // v2ray 4.x loads "reality" (and "xtls") without complaint and then sends the proxy
        // protocol with no encryption layer at all.
        if (mode == "reality")
            refuse(corefeature::reality);
        if (mode != "tls")
            refuse(corefeature::streamSecurity, security->get<std::string>());
        if (auto tls = stream.find("tlsSettings"); tls != stream.end() && tls->is_object())
            adaptTls(*tls, where);
    }

    void adaptTls(ordered_json &tls, const std::string &where)
    {
        for (const std::string &key : keysOf(tls)) {
            ordered_json &value = tls[key];
            if (key == "serverName" || key == "alpn" || key == "allowInsecure" || key == "disableSystemRoot"
                || key == "enableSessionResumption" || key == "certificates")
                continue;
            if (key == "fingerprint") {
                // The uTLS fingerprint only makes the ClientHello look like a browser's; the
                // handshake, the certificate check and the encryption are the same without it.
                // v2ray 4.x sends Go's own ClientHello, which a censor may tell apart, but that
                // makes the connection easier to block, not easier to read.
                if (!isUnset(value))
                    warn(where, "TLS fingerprint " + value.dump() + " dropped, the core sends Go's own ClientHello");
                tls.erase(key);
                continue;
            }
            if (isUnset(value)) {
                tls.erase(key);
                continue;
            }
            // Without these the core would show the server name that ECH hides, or accept
            // certificates the key rules out.
            if (key == "echConfigList")
                refuse(corefeature::encryptedClientHello);
            if (key == "pinnedPeerCertSha256")
                refuse(corefeature::certificatePinning);
            if (key == "verifyPeerCertByName")
                refuse(corefeature::certificateNameCheck);
            // Anything else may narrow versions, ciphers or certificates: not known to be harmless.
            refuse(corefeature::tlsSetting, key);
        }
    }

    void adaptTransport(ordered_json &stream, const std::string &where)
    {
        const auto network = stream.find("network");
        if (network != stream.end() && !network->is_string())
            return; // the core reports such a configuration itself
        const std::string name = network == stream.end() ? "tcp" : lowerCase(network->get<std::string>());

        if (name == "raw" || name == "tcp") {
            if (network != stream.end())
                *network = "tcp";
            renameMember(stream, "rawSettings", "tcpSettings");
            return;
        }
        if (name == "ws" || name == "websocket") {
            if (auto ws = stream.find("wsSettings"); ws != stream.end() && ws->is_object())
                moveWebSocketHost(*ws);
            return;
        }
        if (name == "kcp" || name == "mkcp" || name == "http" || name == "h2" || name == "quic"
            || name == "domainsocket" || name == "ds")
            return;
        if (name == "grpc" || name == "gun") {
            if (!core_.atLeast(4, 36))
                refuse(corefeature::grpcTransport);
            if (auto grpc = stream.find("grpcSettings"); grpc != stream.end() && grpc->is_object()) {
                // Multi mode only batches frames differently; servers answer both modes.
                if (auto multi = grpc->find("multiMode"); multi != grpc->end()) {
                    if (*multi == true)
                        warn(where, "gRPC multiMode dropped, the core speaks single mode only");
                    grpc->erase(multi);
                }
            }
            return;
        }
        if (name == "httpupgrade")
            refuse(corefeature::httpUpgradeTransport);
        if (name == "xhttp" || name == "splithttp")
            refuse(corefeature::xhttpTransport);
        refuse(corefeature::transport, network->get<std::string>());
    }

    // v2ray 4.x ignores "host" and sends the server address as Host; it honours a "Host" header.
    static void moveWebSocketHost(ordered_json &ws)
    {
        const auto host = ws.find("host");
        if (host == ws.end())
            return;
        if (!host->is_string() || host->get_ref<const std::string &>().empty()) {
            ws.erase(host);
            return;
        }
        const std::string value = host->get<std::string>();
        auto headers = ws.find("headers");
        if (headers == ws.end() || !headers->is_object()) {
            renameMember(ws, "host", "headers");
            ws["headers"] = { { "Host", value } };
            return;
        }
        // Xray prefers "host" to a Host header; the core would send every spelling of it.
        for (const std::string &key : keysOf(*headers)) {
            if (lowerCase(key) == "host")
                headers->erase(key);
        }
        (*headers)["Host"] = value;
        ws.erase("host");
    }

    void adaptSocketOptions(
        ordered_json &stream, ordered_json &outbound, const std::string &protocol, const std::string &where)
    {
        const auto sockopt = stream.find("sockopt");
        if (sockopt == stream.end() || !sockopt->is_object())
            return;
        std::optional<ordered_json> strategy;
        for (const std::string &key : keysOf(*sockopt)) {
            const ordered_json &value = (*sockopt)[key];
            if (key == "mark" || key == "tcpFastOpen" || key == "tproxy")
                continue;
            if (isUnset(value)) {
                sockopt->erase(key);
                continue;
            }
            // Without them the core would dial from whatever interface routing picks (into the
            // tunnel itself, or around the one the key must use), or dial the server directly
            // instead of through the chained proxy.
            if (key == "interface")
                refuse(corefeature::interfaceBinding);
            if (key == "dialerProxy")
                refuse(corefeature::dialerProxy);
            if (key == "domainStrategy" && protocol == "freedom")
                strategy = value;
            else
                warn(where, "socket option " + key + " dropped, the core does not have it");
            sockopt->erase(key);
        }
        if (sockopt->empty())
            stream.erase(sockopt);
        if (stream.empty())
            outbound.erase("streamSettings");
        // Last: this may rebuild the outbound, which `stream` belongs to.
        if (strategy && !moveDomainStrategy(outbound, *strategy))
            warn(where, "socket option domainStrategy dropped, the core does not have it");
    }

    // The freedom outbound of v2ray 4.x takes the same strategy among its settings.
    static bool moveDomainStrategy(ordered_json &outbound, const ordered_json &strategy)
    {
        if (!strategy.is_string())
            return false;
        const std::string value = lowerCase(strategy.get<std::string>());
        if (value != "asis" && value != "useip" && value != "useipv4" && value != "useipv6")
            return false;
        auto settings = outbound.find("settings");
        if (settings == outbound.end()) {
            setAfter(outbound, "protocol", "settings", ordered_json::object());
            settings = outbound.find("settings");
        }
        if (!settings->is_object() || settings->contains("domainStrategy"))
            return false;
        (*settings)["domainStrategy"] = strategy;
        return true;
    }

    void checkAccounts(const ordered_json &settings, const std::string &protocol)
    {
        std::vector<const ordered_json *> accounts { &settings };
        if (auto vnext = settings.find("vnext"); vnext != settings.end() && vnext->is_array()) {
            for (const ordered_json &server : *vnext) {
                if (auto users = server.find("users"); users != server.end() && users->is_array()) {
                    for (const ordered_json &user : *users)
                        accounts.push_back(&user);
                }
            }
        }
        if (auto servers = settings.find("servers"); servers != settings.end() && servers->is_array()) {
            for (const ordered_json &server : *servers)
                accounts.push_back(&server);
        }

        for (const ordered_json *account : accounts) {
            if (protocol == "vless" || protocol == "trojan") {
                const std::string flow = textAt(*account, "flow").value_or("");
                if (lowerCase(flow).starts_with("xtls-rprx-vision"))
                    refuse(corefeature::visionFlow);
                if (!flow.empty())
                    refuse(corefeature::xtlsFlow, flow);
            }
            if (protocol == "vless") {
                // The value may carry key material: never put it into the error.
                const std::optional<std::string> encryption = textAt(*account, "encryption");
                if (encryption && !encryption->empty() && lowerCase(*encryption) != "none")
                    refuse(corefeature::vlessEncryption);
            }
            if (protocol == "shadowsocks") {
                if (const std::optional<std::string> method = textAt(*account, "method"))
                    checkShadowsocksMethod(*method);
            }
        }
    }

    void checkShadowsocksMethod(const std::string &method) const
    {
        static constexpr std::array<std::string_view, 6> known { "aes-128-gcm", "aes-256-gcm", "chacha20-poly1305",
            "chacha20-ietf-poly1305", "none", "plain" };
        const std::string name = lowerCase(method);
        if (name.starts_with("2022-"))
            refuse(corefeature::shadowsocks2022);
        for (std::string_view candidate : known) {
            if (name == candidate)
                return;
        }
        refuse(corefeature::shadowsocksCipher, method);
    }

    void adaptSniffing(ordered_json &sniffing)
    {
        auto destOverride = sniffing.find("destOverride");
        if (destOverride == sniffing.end() || !destOverride->is_array())
            return;
        const auto enabledMember = sniffing.find("enabled");
        const bool enabled = enabledMember != sniffing.end() && *enabledMember == true;
        ordered_json kept = ordered_json::array();
        for (const ordered_json &protocol : *destOverride) {
            const std::string name = protocol.is_string() ? lowerCase(protocol.get<std::string>()) : "";
            const bool quic = name == "quic";
            const bool fakeDns = name.starts_with("fakedns");
            // The core refuses these names even while sniffing is off; only then can they go.
            if ((quic || fakeDns) && enabled)
                refuse(quic ? corefeature::quicSniffing : corefeature::fakeDns);
            if (!quic && !fakeDns)
                kept.push_back(protocol);
        }
        *destOverride = std::move(kept);
    }

    void checkDataFileRefs(const ordered_json &object, const char *key) const
    {
        const auto it = object.find(key);
        if (it == object.end())
            return;
        if (it->is_string())
            checkDataFileRef(it->get<std::string>());
        if (!it->is_array())
            return;
        for (const ordered_json &entry : *it) {
            if (entry.is_string())
                checkDataFileRef(entry.get<std::string>());
        }
    }

    // Debian's v2ray ships no geoip.dat or geosite.dat, and a rule naming one stops the load.
    void checkDataFileRef(const std::string &entry) const
    {
        const std::string text = lowerCase(entry.substr(0, 16));
        if (text.starts_with("geoip:"))
            refuse(corefeature::geoIpRules);
        if (text.starts_with("geosite:"))
            refuse(corefeature::geoSiteRules);
        if (text.starts_with("ext:") || text.starts_with("ext-ip:") || text.starts_with("ext-domain:"))
            refuse(corefeature::externalRuleFiles);
    }

    const CoreInfo &core_;
    const std::string name_;
    std::vector<std::string> warnings_;
};

} // namespace

AdaptResult adaptForCore(ordered_json config, const CoreInfo &core)
{
    if (core.kind == CoreInfo::Kind::Xray)
        return { std::move(config), {} };
    V2RayAdapter adapter(core);
    adapter.adapt(config);
    return { std::move(config), adapter.takeWarnings() };
}

} // namespace corvane::links
