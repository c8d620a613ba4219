/*
 * Turns a Shadowsocks link into an outbound: the base class splits the URI, Credentials reads the
 * user info, and protocolPart writes the results as one server entry.
 */
#include "links/shadowsockslink.h"

#include "links/credentials.h"

namespace corvane::links {

ShadowsocksLink::ShadowsocksLink(std::string_view link)
    : UriLink(link, "ss")
{
    if (!userInfo().empty()) {
        auto credentials = Credentials::decode(userInfo());
        if (!credentials)
            throw LinkFormatError("Unreadable shadowsocks credentials", std::string(link));
        method_ = std::move(credentials->first);
        password_ = std::move(credentials->second);
    }
    // "none" is only the default here; a non-empty "security" parameter in the link replaces it.
    applyStream("none");
}

nlohmann::ordered_json ShadowsocksLink::protocolPart() const
{
    using nlohmann::ordered_json;
    ordered_json server {
        { "address", host() },
        { "method", method_ },
        { "ota", false },
        { "password", password_ },
        { "port", port() },
        { "level", 8 },
    };
    return {
        { "protocol", "shadowsocks" },
        { "settings", { { "servers", ordered_json::array({ std::move(server) }) } } },
    };
}

} // namespace corvane::links
