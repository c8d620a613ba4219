#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::links {

// Transport parameters of a link; every field may be absent.
struct TransportOptions
{
    std::optional<std::string> network {};
    std::optional<std::string> headerType {};
    std::optional<std::string> host {};
    std::optional<std::string> mode {};
    std::optional<std::string> path {};
    std::optional<std::string> seed {};
    std::optional<std::string> serviceName {};
    std::optional<std::string> extra {};
};

// Security parameters of a link; every field may be absent.
struct SecurityOptions
{
    std::optional<std::string> security {};
    std::optional<std::string> alpn {};
    std::optional<std::string> fingerprint {};
    std::optional<std::string> serverName {};
    std::optional<std::string> publicKey {};
    std::optional<std::string> shortId {};
    std::optional<std::string> spiderX {};
    std::optional<std::string> ech {};
    std::optional<std::string> pinnedCertSha256 {};
    std::optional<std::string> verifyCertByName {};
    std::optional<std::string> mldsa65Verify {};
};

// Builds the "streamSettings" object of one outbound: "network", "security", then the
// transport's settings object and the security's settings object. Absent values stay null in
// the object; XrayProfile's compact() removes them. Call transport() before security().
//
//   StreamBuilder builder;
//   auto hint = builder.transport({.network = "ws", .host = "cdn.example.com"});
//   builder.security({.security = "tls", .serverName = hint});
class StreamBuilder
{
public:
    StreamBuilder();

    // Sets the transport and gives the host hint: the host a caller may use as TLS server name
    // when the link names none. Throws LinkFormatError for removed or unknown transports and
    // for an xhttp "extra" that is not a JSON object.
    std::optional<std::string> transport(const TransportOptions &options);

    // Sets "security" ("none", "tls" or "reality") and its settings object. Throws
    // LinkFormatError for any other security.
    void security(const SecurityOptions &options);

    const nlohmann::ordered_json &streamSettings() const { return settings_; }
    std::string network() const;
    std::string securityMode() const;

private:
    std::optional<std::string> raw(const std::optional<std::string> &headerType, const std::optional<std::string> &host,
        const std::optional<std::string> &path);
    static std::string xhttpMode(const std::optional<std::string> &mode);
    static nlohmann::ordered_json xhttpExtra(const std::optional<std::string> &extra);

    nlohmann::ordered_json settings_;
};

} // namespace corvane::links
