#pragma once

#include "links/sharelink.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::links {

// Base of the four kinds written as URIs (vless, trojan, ss, socks). The authority is parsed by
// RFC 3986; the host of an IPv6 literal comes without brackets, the user info stays
// percent-encoded. The fragment (the server's remark) is not read.
class UriLink : public ShareLink
{
public:
    using Query = std::map<std::string, std::string>;

    // The host as parsed ("" when the link has none); also serverHost().
    const std::string &host() const { return host_; }
    std::string serverHost() const override { return host_; }

    // The user info as written, still percent-encoded; "" when there is none.
    const std::string &userInfo() const { return userInfo_; }

    // The explicit port, 443 when the URI has none.
    int port() const override { return port_.value_or(443); }

    // The decoded query parameters (see decodeQuery).
    const Query &query() const { return query_; }
    std::optional<std::string> queryValue(const std::string &key) const;

    // Splits a raw query on "&" (empty items skipped) and each item at its first "="; key and
    // value are percent-decoded, a missing "=" gives "". A later key replaces an earlier one.
    static Query decodeQuery(std::string_view rawQuery);

protected:
    // Checks that the link starts with schemeWord + "://" (exact case) and parses it. Throws
    // "Not a <scheme> link" or "Malformed <scheme> link".
    UriLink(std::string_view link, const std::string &schemeWord);

    // Feeds the query's transport and security parameters into the stream builder.
    void applyStream(const std::string &defaultSecurity = "none");

private:
    std::string host_;
    std::string userInfo_;
    std::optional<int> port_;
    Query query_;
};

} // namespace corvane::links
