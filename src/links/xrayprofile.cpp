/*
 * Builds the whole Xray-core configuration round one parsed link. toJson() joins a local SOCKS
 * inbound, the link's outbound and fixed DNS and routing sections, adds the statistics API when
 * withApi_ is set, and passes the result through compact(); encode() writes that as text. The tag
 * "api" ties the API's inbound, routing rule and section together, so it must be the same in all
 * three.
 */
#include "links/xrayprofile.h"

namespace corvane::links {

using nlohmann::ordered_json;

// The link must not be null, since toJson() and link() dereference it.
XrayProfile::XrayProfile(std::shared_ptr<const ShareLink> link, bool withApi, LocalPorts ports)
    : link_(std::move(link))
    , withApi_(withApi)
    , ports_(ports)
{ }

std::string XrayProfile::fromLink(std::string_view link)
{
    return XrayProfile(ShareLink::parse(link), true).encode();
}

ordered_json XrayProfile::toJson() const
{
    ordered_json inbounds = ordered_json::array({
        {
            { "tag", "in_proxy" },
            { "port", ports_.socks },
            { "protocol", "socks" },
            { "listen", "127.0.0.1" },
            { "settings", { { "auth", "noauth" }, { "udp", true }, { "userLevel", 8 } } },
            { "sniffing", { { "enabled", false } } },
        },
    });
    if (withApi_) {
        inbounds.push_back({
            { "tag", "api" },
            { "port", ports_.api },
            { "listen", "127.0.0.1" },
            { "protocol", "dokodemo-door" },
            { "settings", { { "address", "127.0.0.1" }, { "port", ports_.api }, { "network", "tcp" } } },
        });
    }

    // Without the API this stays empty, and compact() then leaves "rules" out of "routing".
    ordered_json rules = ordered_json::array();
    if (withApi_) {
        rules.push_back({
            { "type", "field" },
            { "inboundTag", ordered_json::array({ "api" }) },
            { "outboundTag", "api" },
        });
    }

    // The link's outbound has to stay first: Xray-core sends traffic that matches no rule to the
    // first outbound, which here is all but the API's.
    ordered_json config {
        { "log", { { "access", "" }, { "error", "" }, { "loglevel", "error" }, { "dnsLog", false } } },
        { "inbounds", std::move(inbounds) },
        { "outbounds",
            ordered_json::array({
                link_->outbound(),
                {
                    { "tag", "direct" },
                    { "protocol", "freedom" },
                    { "streamSettings", { { "sockopt", { { "domainStrategy", "UseIP" } } } } },
                },
                { { "tag", "blackhole" }, { "protocol", "blackhole" } },
            }) },
        { "dns", { { "servers", ordered_json::array({ "8.8.8.8", "8.8.4.4" }) } } },
        { "routing", { { "domainStrategy", "AsIs" }, { "rules", std::move(rules) } } },
    };
    if (withApi_) {
        // compact() would drop an empty object, so the section needs a member to survive.
        config["stats"] = { { "enabled", true } };
        config["api"] = {
            { "tag", "api" },
            { "services", ordered_json::array({ "StatsService" }) },
            { "accepts", ordered_json::array({ "0.0.0.0" }) },
        };
        config["policy"] = {
            { "levels", { { "0", { { "statsUserUplink", true }, { "statsUserDownlink", true } } } } },
            { "system",
                {
                    { "statsInboundUplink", true },
                    { "statsInboundDownlink", true },
                    { "statsOutboundUplink", true },
                    { "statsOutboundDownlink", true },
                } },
        };
    }
    return compact(config);
}

std::string XrayProfile::encode() const
{
    return encodeConfig(toJson());
}

std::string encodeConfig(const nlohmann::ordered_json &config)
{
    // Throws nlohmann's type_error when a string is not valid UTF-8.
    return config.dump(2);
}

// Works from the inside out, so a container left empty by its members goes too: in
// {"a":{"b":[]},"c":""} the list becomes null, then "b" and "a" vanish, and {"c":""} remains.
ordered_json compact(const ordered_json &value)
{
    if (value.is_object()) {
        ordered_json result = ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            ordered_json member = compact(it.value());
            if (!member.is_null())
                result[it.key()] = std::move(member);
        }
        return result.empty() ? ordered_json(nullptr) : result;
    }
    if (value.is_array()) {
        ordered_json result = ordered_json::array();
        for (const auto &element : value) {
            ordered_json item = compact(element);
            // Later elements move up: [1,null,2] gives [1,2].
            if (!item.is_null())
                result.push_back(std::move(item));
        }
        return result.empty() ? ordered_json(nullptr) : result;
    }
    return value;
}

} // namespace corvane::links
