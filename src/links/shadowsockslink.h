#pragma once

#include "links/urilink.h"

namespace corvane::links {

// ss://CREDENTIALS@HOST:PORT#remark, the credentials being "method:password" in base64 or
// percent-encoded. The older form that base64-encodes host and port as well is not read.
class ShadowsocksLink : public UriLink
{
public:
    explicit ShadowsocksLink(std::string_view link);

    // "none" and "" when the link has no user info.
    const std::string &method() const { return method_; }
    const std::string &password() const { return password_; }

    nlohmann::ordered_json protocolPart() const override;

private:
    std::string method_ = "none";
    std::string password_;
};

} // namespace corvane::links
