/*
 * Builds a Trojan outbound whose password is the whole percent-decoded user info; it is not split
 * at a colon, so "a%3Ab" and "a:b" both give "a:b".
 */
#include "links/trojanlink.h"

#include "links/textcoding.h"

namespace corvane::links {

TrojanLink::TrojanLink(std::string_view link)
    : UriLink(link, "trojan")
{
    applyStream("tls");
}

nlohmann::ordered_json TrojanLink::protocolPart() const
{
    using nlohmann::ordered_json;
    ordered_json server {
        { "address", host() },
        { "port", port() },
        { "password", percentDecode(userInfo()) },
        { "level", 8 },
    };
    return {
        { "protocol", "trojan" },
        { "settings", { { "servers", ordered_json::array({ std::move(server) }) } } },
    };
}

} // namespace corvane::links
