#pragma once

// The last stage of the link compiler: the whole Xray-core configuration for one link.
//
//   // The connection: SOCKS inbound on 10808, statistics API on 10085.
//   std::string text = XrayProfile::fromLink(link);          // throws LinkFormatError
//
//   // A latency probe: no API; swap the inbounds, then write compact JSON.
//   auto config = XrayProfile(ShareLink::parse(link), false).toJson();
//   config["inbounds"] = nlohmann::ordered_json::array({ ...probe inbound... });
//   std::string compactText = config.dump();
//
// The ports 10808 and 10085 appear in the text as plain integers so that the tunnel engine can
// rewrite them when they are busy.

#include "links/sharelink.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace corvane::links {

class XrayProfile
{
public:
    static constexpr int socksPort = 10808;
    static constexpr int apiPort = 10085;

    // withApi adds the API inbound and routing rule and the "stats", "api" and "policy"
    // sections (the connection); without it the profile is the base of a latency probe.
    explicit XrayProfile(std::shared_ptr<const ShareLink> link, bool withApi = true);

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
};

// Drops null members, empty objects and empty lists at every depth; "" and false stay. Gives
// null when nothing is left of the value.
nlohmann::ordered_json compact(const nlohmann::ordered_json &value);

} // namespace corvane::links
