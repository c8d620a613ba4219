/*
 * Fills one JSON object in two steps. transport() maps the network name to the one stored under
 * "network" and writes that network's settings object; security() does the same for "tls" and
 * "reality". The two are joined by the host hint, which transport() returns and the caller may
 * pass back as server name. Settings objects are added but not removed, so calling transport()
 * again with another network would leave the first one's object in place.
 */
#include "links/streambuilder.h"

#include "links/linkformaterror.h"
#include "links/linklog.h"
#include "links/textcoding.h"

#include <vector>

namespace corvane::links {

using nlohmann::ordered_json;

namespace {

// Deeper JSON than this is refused: compact() and the writer recurse once per level.
constexpr int maxJsonDepth = 64;

ordered_json orNull(const std::optional<std::string> &value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Unlike orNull, which keeps an empty string as "", this one turns it into null as well.
ordered_json nonEmptyOrNull(const std::optional<std::string> &value)
{
    return value && !value->empty() ? ordered_json(*value) : ordered_json(nullptr);
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b". Empty text gives one empty part, so the result
// has at least one element and front() is valid on it.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(separator, start)) != std::string::npos; start = pos + 1)
        parts.push_back(text.substr(start, pos - start));
    parts.push_back(text.substr(start));
    return parts;
}

// nlohmann prefixes its descriptions with an id such as "[json.exception.parse_error.101] ".
std::string withoutExceptionId(const std::string &what)
{
    if (what.starts_with("[json.exception.")) {
        if (const std::size_t end = what.find("] "); end != std::string::npos)
            return what.substr(end + 2);
    }
    return what;
}

const char *const userAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) "
    "CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46",
};

} // namespace

// Both keys exist from the start, so they lead the object whatever is added later, and network()
// and securityMode() work before any other call.
StreamBuilder::StreamBuilder()
    : settings_ { { "network", "raw" }, { "security", "none" } }
{ }

std::string StreamBuilder::network() const
{
    return settings_["network"].get<std::string>();
}

std::string StreamBuilder::securityMode() const
{
    return settings_["security"].get<std::string>();
}

std::optional<std::string> StreamBuilder::transport(const TransportOptions &options)
{
    std::optional<std::string> host = options.host;
    std::optional<std::string> path = options.path;
    // An empty host or path counts as absent. For "ws", an empty path therefore becomes "/", and
    // an empty host is written as null and gives no hint.
    if (host && host->empty())
        host.reset();
    if (path && path->empty())
        path.reset();

    const std::string network = options.network.value_or("");
    // A missing network and "tcp" are both stored as "raw", so network() does not tell which of
    // them the link used.
    if (network.empty() || network == "tcp" || network == "raw") {
        settings_["network"] = "raw";
        return raw(options.headerType, host, path);
    }
    if (network == "kcp") {
        settings_["network"] = "kcp";
        settings_["kcpSettings"] = {
            { "mtu", 1350 },
            { "tti", 50 },
            { "uplinkCapacity", 12 },
            { "downlinkCapacity", 100 },
            { "congestion", false },
            { "readBufferSize", 1 },
            { "writeBufferSize", 1 },
            { "header", { { "type", options.headerType.value_or("none") } } },
            { "seed", nonEmptyOrNull(options.seed) },
        };
        // The host is not used by kcp, so there is no hint; UriLink then falls back to the address
        // in the link unless "sni" is given.
        return std::nullopt;
    }
    if (network == "ws" || network == "httpupgrade") {
        settings_["network"] = network;
        // The key is built from the name: "ws" fills "wsSettings" and "httpupgrade" fills
        // "httpupgradeSettings". A further name added to this branch has to fit that pattern.
        settings_[network + "Settings"] = { { "path", path.value_or("/") }, { "host", orNull(host) } };
        return host;
    }
    if (network == "xhttp" || network == "splithttp") {
        // Both names are stored as "xhttp". This happens before "extra" is parsed, so a builder
        // whose transport() threw is partly changed and must not be used further.
        settings_["network"] = "xhttp";
        settings_["xhttpSettings"] = {
            { "path", path.value_or("/") },
            { "host", orNull(host) },
            { "mode", xhttpMode(options.mode) },
            { "extra", xhttpExtra(options.extra) },
        };
        return host;
    }
    if (network == "grpc") {
        settings_["network"] = "grpc";
        // The host does not appear in these settings and serves only as the hint. An absent mode
        // compares unequal to "multi", which makes multiMode false.
        settings_["grpcSettings"] = {
            { "serviceName", options.serviceName.value_or("") },
            { "multiMode", options.mode == "multi" },
        };
        return host;
    }
    // These names are kept apart from unknown ones so that the message can say the transport was
    // removed, not that it was never supported.
    if (network == "h2" || network == "http" || network == "quic")
        throw LinkFormatError("Transport \"" + network + "\" was removed from Xray core", network);
    throw LinkFormatError("Unsupported transport", network);
}

std::optional<std::string> StreamBuilder::raw(const std::optional<std::string> &headerType,
    const std::optional<std::string> &host, const std::optional<std::string> &path)
{
    // An absent header type compares unequal to "http" and so takes this plain branch, where the
    // path is not used.
    if (headerType != "http") {
        settings_["rawSettings"] = { { "header", { { "type", "none" } } } };
        return host;
    }

    ordered_json request(nullptr);
    std::optional<std::string> hint;
    // With neither host nor path the request stays null. Otherwise the missing one gets a default:
    // host "a.com,b.com" without a path gives "Host" ["a.com","b.com"], path ["/"] and the hint
    // "a.com", the first entry, since a server name holds a single host.
    if (host || path) {
        ordered_json paths = path ? ordered_json(split(*path, ',')) : ordered_json::array({ "/" });
        ordered_json hosts = host ? ordered_json(split(*host, ',')) : ordered_json("");
        if (host)
            hint = split(*host, ',').front();
        request = {
            { "path", std::move(paths) },
            { "headers",
                {
                    { "Host", std::move(hosts) },
                    { "User-Agent", ordered_json::array({ userAgents[0], userAgents[1] }) },
                    { "Accept-Encoding", ordered_json::array({ "gzip, deflate" }) },
                    { "Connection", ordered_json::array({ "keep-alive" }) },
                    { "Pragma", "no-cache" },
                } },
            { "version", "1.1" },
            { "method", "GET" },
        };
    }
    settings_["rawSettings"] = { { "header", { { "type", "http" }, { "request", std::move(request) } } } };
    return hint;
}

std::string StreamBuilder::xhttpMode(const std::optional<std::string> &mode)
{
    // An absent or empty mode is normal and passes silently; only a non-empty unknown one is
    // logged before "auto" is used.
    if (!mode || mode->empty())
        return "auto";
    if (*mode == "auto" || *mode == "packet-up" || *mode == "stream-up" || *mode == "stream-one")
        return *mode;
    linkLog("xhttp mode \"" + *mode + "\" is unknown, using auto");
    return "auto";
}

ordered_json StreamBuilder::xhttpExtra(const std::optional<std::string> &extra)
{
    // Text made up of white space alone counts as absent too, so it gives null and not a syntax
    // error.
    if (!extra || trimWhitespace(*extra).empty())
        return nullptr;

    // Not derived from ordered_json::exception, so it passes the first catch below and gets its
    // own message.
    struct TooDeep
    {
    };
    ordered_json value;
    try {
        // The callback throws because returning false would merely discard the value and let
        // parsing go on. Throwing ends the descent as soon as the limit is passed.
        value = ordered_json::parse(*extra, [](int depth, ordered_json::parse_event_t, ordered_json &) {
            if (depth > maxJsonDepth)
                throw TooDeep {};
            return true;
        });
    } catch (const ordered_json::exception &error) {
        // Syntax errors, and numbers too large for a double (reported as out_of_range).
        throw LinkFormatError("XHTTP extra is not valid JSON: " + withoutExceptionId(error.what()), *extra);
    } catch (const TooDeep &) {
        throw LinkFormatError(
            "XHTTP extra is not valid JSON: nested deeper than " + std::to_string(maxJsonDepth) + " levels", *extra);
    }
    // Valid JSON such as [1] or 5 gets past the parser but has no keys, so it is refused here.
    if (!value.is_object())
        throw LinkFormatError("XHTTP extra is not a JSON object", *extra);
    return value;
}

void StreamBuilder::security(const SecurityOptions &options)
{
    // An empty "security" means the same as a missing one, just as an empty fingerprint falls back
    // to "firefox".
    const std::string security = options.security && !options.security->empty() ? *options.security : "none";
    const std::string fingerprint
        = options.fingerprint && !options.fingerprint->empty() ? *options.fingerprint : "firefox";

    if (security == "tls") {
        // ALPN is a comma-separated list in the link and an array here: "h2,http/1.1" becomes
        // ["h2","http/1.1"].
        settings_["tlsSettings"] = {
            { "serverName", orNull(options.serverName) },
            { "fingerprint", fingerprint },
            { "alpn",
                options.alpn && !options.alpn->empty() ? ordered_json(split(*options.alpn, ','))
                                                       : ordered_json(nullptr) },
            { "echConfigList", nonEmptyOrNull(options.ech) },
            { "pinnedPeerCertSha256", nonEmptyOrNull(options.pinnedCertSha256) },
            { "verifyPeerCertByName", nonEmptyOrNull(options.verifyCertByName) },
        };
    } else if (security == "reality") {
        // A missing publicKey or shortId becomes "" and not null, so compact(), which removes
        // nulls as absent values, does not see it as absent.
        settings_["realitySettings"] = {
            { "serverName", orNull(options.serverName) },
            { "fingerprint", fingerprint },
            { "publicKey", options.publicKey.value_or("") },
            { "shortId", options.shortId.value_or("") },
            { "spiderX", nonEmptyOrNull(options.spiderX) },
            { "mldsa65Verify", nonEmptyOrNull(options.mldsa65Verify) },
        };
    } else if (security != "none") {
        throw LinkFormatError("Unsupported security", security);
    }
    // Written last, after an unknown name has thrown, so a refused value never gets into the
    // object. "none" arrives here without adding a settings object.
    settings_["security"] = security;
}

} // namespace corvane::links
