#pragma once

#include "links/sharelink.h"

#include <optional>
#include <string>

namespace corvane::links {

// vmess://BASE64 where BASE64 encodes a JSON object with the keys "add", "port", "id", "aid",
// "scy", "net", "type", "host", "path", "tls", "sni", "alpn", "fp" (all optional).
class VmessLink : public ShareLink
{
public:
    explicit VmessLink(std::string_view link);

    // The decoded payload.
    const nlohmann::json &fields() const { return fields_; }

    // The payload value as text (the number 443 gives "443", true gives "true"); none when the
    // key is absent or null.
    std::optional<std::string> text(const std::string &key) const;

    // text() trimmed; none when that leaves nothing.
    std::optional<std::string> nonBlank(const std::string &key) const;

    // "add", or "" when absent.
    std::string serverHost() const override { return text("add").value_or(""); }

    // The integer of "port"; 443 when absent or not an integer.
    int port() const override;

    nlohmann::ordered_json protocolPart() const override;

private:
    // Sorted by key: a payload with a huge object must not cost a linear scan per member.
    nlohmann::json fields_;
};

} // namespace corvane::links
