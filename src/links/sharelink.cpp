/*
 * Chooses the link class by scheme and assembles the finished outbound. The chosen constructor
 * does the parsing and reports failure by throwing, so an object that exists is complete;
 * outbound() then joins its protocol part with the stream settings.
 */
#include "links/sharelink.h"

#include "links/shadowsockslink.h"
#include "links/sockslink.h"
#include "links/trojanlink.h"
#include "links/vlesslink.h"
#include "links/vmesslink.h"

#include <algorithm>

namespace corvane::links {

ShareLink::ShareLink(std::string_view link)
    : link_(link)
{ }

std::unique_ptr<ShareLink> ShareLink::parse(std::string_view link)
{
    // Without "://" the whole text counts as the scheme, so "hello" is reported as the unsupported
    // scheme "hello".
    std::string scheme(link.substr(0, link.find("://")));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });

    if (scheme == "vless")
        return std::make_unique<VlessLink>(link);
    if (scheme == "vmess")
        return std::make_unique<VmessLink>(link);
    if (scheme == "trojan")
        return std::make_unique<TrojanLink>(link);
    if (scheme == "ss")
        return std::make_unique<ShadowsocksLink>(link);
    if (scheme == "socks")
        return std::make_unique<SocksLink>(link);
    throw LinkFormatError("Unsupported link scheme", scheme);
}

nlohmann::ordered_json ShareLink::outbound() const
{
    nlohmann::ordered_json result { { "tag", "proxy" } };
    nlohmann::ordered_json part = protocolPart();
    // ordered_json keeps insertion order, so "tag" stays first and the protocol part precedes the
    // stream settings.
    for (auto it = part.begin(); it != part.end(); ++it)
        result[it.key()] = std::move(it.value());
    result["streamSettings"] = stream_.streamSettings();
    result["mux"] = { { "enabled", false }, { "concurrency", 8 } };
    return result;
}

} // namespace corvane::links
