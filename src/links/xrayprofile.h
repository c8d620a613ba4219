#pragma once

// The last stage of the link compiler: the whole Xray-core configuration for one link.
//
//   // The connection: SOCKS inbound on 10808, statistics API on 10085.
//   std::string text = XrayProfile::fromLink(link);          // throws LinkFormatError
//
//   // The engine's connection, on the local ports it chose before compiling.
//   nlohmann::ordered_json config = XrayProfile(ShareLink::parse(link), true, { 41000, 41001 }).toJson();
//
//   // A latency probe: no API; swap the inbounds, then write compact JSON.
//   auto config = XrayProfile(ShareLink::parse(link), false).toJson();
//   config["inbounds"] = nlohmann::ordered_json::array({ ...probe inbound... });
//   std::string compactText = config.dump();

#include "links/sharelink.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace corvane::links {

// The local ports of a connection's inbounds on 127.0.0.1.
struct LocalPorts
{
    int socks = 10808;
    int api = 10085;
};

class XrayProfile
{
public:
    static constexpr int socksPort = LocalPorts {}.socks;
    static constexpr int apiPort = LocalPorts {}.api;

    // withApi adds the API inbound and routing rule and the "stats", "api" and "policy"
    // sections (the connection); without it the profile is the base of a latency probe.
    explicit XrayProfile(std::shared_ptr<const ShareLink> link, bool withApi = true, LocalPorts ports = {});

    // Parses the link and gives encode() of its profile with the API. Throws LinkFormatError.
    static std::string fromLink(std::string_view link);

    const ShareLink &link() const { return *link_; }
    bool withApi() const { return withApi_; }

    // The configuration object, members in the order Xray-core documents them, after compact().
    nlohmann::ordered_json toJson() const;

    // toJson() as text: two-space indentation, member order kept, non-ASCII written as is,
    // control characters escaped. No trailing line break.
    std::string encode() const;

private:
    std::shared_ptr<const ShareLink> link_;
    bool withApi_;
    LocalPorts ports_;
};

// A configuration as the core reads it: two-space indentation, member order kept.
std::string encodeConfig(const nlohmann::ordered_json &config);

// Drops null members, empty objects and empty lists at every depth; "" and false stay. Gives
// null when nothing is left of the value.
nlohmann::ordered_json compact(const nlohmann::ordered_json &value);

} // namespace corvane::links
