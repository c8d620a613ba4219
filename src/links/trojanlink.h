#pragma once

#include "links/urilink.h"

namespace corvane::links {

// trojan://PASSWORD@HOST:PORT?...#remark — TLS unless the link says "security=none".
class TrojanLink : public UriLink
{
public:
    explicit TrojanLink(std::string_view link);

    nlohmann::ordered_json protocolPart() const override;
};

} // namespace corvane::links
