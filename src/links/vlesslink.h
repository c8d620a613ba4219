#pragma once

#include "links/urilink.h"

namespace corvane::links {

// vless://ID@HOST:PORT?type=...&security=...&flow=...#remark
class VlessLink : public UriLink
{
public:
    explicit VlessLink(std::string_view link);

    // The XTLS flow, kept only over raw transport with tls or reality; none otherwise.
    const std::optional<std::string> &flow() const { return flow_; }

    nlohmann::ordered_json protocolPart() const override;

private:
    std::optional<std::string> xtlsFlow(const std::optional<std::string> &flow) const;

    std::optional<std::string> flow_;
};

} // namespace corvane::links
