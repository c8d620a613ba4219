#pragma once

// The link compiler's front end. A share link ("key") of one of five kinds is parsed into a
// ShareLink; XrayProfile (links/xrayprofile.h) turns that into the Xray-core configuration.
//
//   #include "links/sharelink.h"
//   #include "links/xrayprofile.h"
//
//   try {
//       std::string config = corvane::links::XrayProfile::fromLink(text);   // config.json text
//   } catch (const corvane::links::LinkFormatError &error) {
//       show(error.toString());                                              // message + source
//   }
//
// Parsing is pure and never does I/O. Oddities that do not stop a link (a dropped flow, an
// ignored allowInsecure, an unknown xhttp mode) are reported through linkLog
// (links/linklog.h); everything else that is wrong throws LinkFormatError. Link objects are
// immutable once constructed.

#include "links/linkformaterror.h"
#include "links/streambuilder.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace corvane::links {

class ShareLink
{
public:
    virtual ~ShareLink() = default;
    ShareLink(const ShareLink &) = delete;
    ShareLink &operator=(const ShareLink &) = delete;

    // Recognises the scheme (the text before the first "://", lower-cased; the input is not
    // trimmed) and gives a VlessLink, VmessLink, TrojanLink, ShadowsocksLink or SocksLink.
    // Throws LinkFormatError; nothing is returned half-parsed.
    static std::unique_ptr<ShareLink> parse(std::string_view link);

    // The link text exactly as given to parse().
    const std::string &link() const { return link_; }

    // The transport and security parsed from the link.
    const StreamBuilder &stream() const { return stream_; }

    // The address of the proxy server as the link gives it: the URI host (an IPv6 literal
    // without brackets) or, for VMess, the payload's "add" text. "" when the link has none.
    virtual std::string serverHost() const = 0;

    // The server port: the explicit port, 443 when the link gives none.
    virtual int port() const = 0;

    // {"protocol": ..., "settings": ...} of the outbound; absent values are null here.
    virtual nlohmann::ordered_json protocolPart() const = 0;

    // The whole outbound: "tag" "proxy", the protocol part, "streamSettings" and "mux".
    nlohmann::ordered_json outbound() const;

protected:
    explicit ShareLink(std::string_view link);

    StreamBuilder &streamBuilder() { return stream_; }

private:
    std::string link_;
    StreamBuilder stream_;
};

} // namespace corvane::links
