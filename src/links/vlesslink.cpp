#include "links/vlesslink.h"

#include "links/linklog.h"
#include "links/textcoding.h"

namespace corvane::links {

VlessLink::VlessLink(std::string_view link)
    : UriLink(link, "vless")
{
    applyStream("none");
    // Must follow applyStream(): xtlsFlow() compares the flow with the network and security the
    // stream ended up with.
    flow_ = xtlsFlow(queryValue("flow"));
}

std::optional<std::string> VlessLink::xtlsFlow(const std::optional<std::string> &flow) const
{
    if (!flow || flow->empty())
        return std::nullopt;
    const std::string network = stream().network();
    const std::string security = stream().securityMode();
    if (network == "raw" && (security == "tls" || security == "reality"))
        return flow;
    linkLog("flow " + *flow + " dropped for " + host() + ": needs raw transport with tls/reality, got " + network + "/"
        + security);
    return std::nullopt;
}

nlohmann::ordered_json VlessLink::protocolPart() const
{
    using nlohmann::ordered_json;
    // The base keeps the user info encoded, so "a%2Db" becomes "a-b" here. A dropped flow is null,
    // which compact() later removes from the profile.
    ordered_json user {
        { "id", percentDecode(userInfo()) },
        { "level", 8 },
        { "encryption", queryValue("encryption").value_or("none") },
        { "flow", flow_ ? ordered_json(*flow_) : ordered_json(nullptr) },
    };
    ordered_json server {
        { "address", host() },
        { "port", port() },
        { "users", ordered_json::array({ std::move(user) }) },
    };
    return {
        { "protocol", "vless" },
        { "settings", { { "vnext", ordered_json::array({ std::move(server) }) } } },
    };
}

} // namespace corvane::links
