/*
 * Reads a SOCKS link and writes its credentials as the single user of one server entry. Unlike in
 * ShadowsocksLink, unreadable credentials do not stop the link; it goes on as if it had none.
 */
#include "links/sockslink.h"

#include "links/credentials.h"

namespace corvane::links {

SocksLink::SocksLink(std::string_view link)
    : UriLink(link, "socks")
{
    if (!userInfo().empty()) {
        if (auto credentials = Credentials::decode(userInfo())) {
            user_ = std::move(credentials->first);
            pass_ = std::move(credentials->second);
        }
    }
}

nlohmann::ordered_json SocksLink::protocolPart() const
{
    using nlohmann::ordered_json;
    // Null marks missing credentials and differs from an empty password: "bob:" gives user "bob"
    // and pass "".
    const auto orNull
        = [](const std::optional<std::string> &value) { return value ? ordered_json(*value) : ordered_json(nullptr); };
    ordered_json server {
        { "address", host() },
        { "level", 8 },
        { "method", "chacha20-poly1305" },
        { "ota", false },
        { "password", "" },
        { "port", port() },
        { "users", ordered_json::array({ { { "level", 8 }, { "user", orNull(user_) }, { "pass", orNull(pass_) } } }) },
    };
    return {
        { "protocol", "socks" },
        { "settings", { { "servers", ordered_json::array({ std::move(server) }) } } },
    };
}

} // namespace corvane::links
