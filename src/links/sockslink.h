#pragma once

#include "links/urilink.h"

namespace corvane::links {

// socks://CREDENTIALS@HOST:PORT#remark, the optional credentials being "user:pass" in base64
// or percent-encoded. No transport or security parameters are read: raw, no TLS.
class SocksLink : public UriLink
{
public:
    explicit SocksLink(std::string_view link);

    // Both none when the user info is missing or unreadable.
    const std::optional<std::string> &user() const { return user_; }
    const std::optional<std::string> &pass() const { return pass_; }

    nlohmann::ordered_json protocolPart() const override;

private:
    std::optional<std::string> user_;
    std::optional<std::string> pass_;
};

} // namespace corvane::links
