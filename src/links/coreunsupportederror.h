#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvane::links {

// The names adaptForCore (links/coreadapter.h) gives as CoreUnsupportedError::feature(). The set
// is closed, so that the application can map each name to a text of its own language.
namespace corefeature {
inline constexpr std::string_view reality = "REALITY";
inline constexpr std::string_view visionFlow = "Vision flow";
inline constexpr std::string_view xtlsFlow = "XTLS flow";                     // detail: the flow
inline constexpr std::string_view streamSecurity = "Stream security";         // detail: its name
inline constexpr std::string_view grpcTransport = "gRPC transport";
inline constexpr std::string_view httpUpgradeTransport = "HTTPUpgrade transport";
inline constexpr std::string_view xhttpTransport = "XHTTP transport";
inline constexpr std::string_view transport = "Transport";                    // detail: its name
inline constexpr std::string_view shadowsocks2022 = "Shadowsocks 2022";
inline constexpr std::string_view shadowsocksCipher = "Shadowsocks cipher";   // detail: the method
inline constexpr std::string_view vlessEncryption = "VLESS encryption";
inline constexpr std::string_view encryptedClientHello = "Encrypted Client Hello";
inline constexpr std::string_view certificatePinning = "Certificate pinning";
inline constexpr std::string_view certificateNameCheck = "Certificate name check";
inline constexpr std::string_view tlsSetting = "TLS setting";                 // detail: the key
inline constexpr std::string_view interfaceBinding = "Interface binding";
inline constexpr std::string_view dialerProxy = "Dialer proxy";
inline constexpr std::string_view quicSniffing = "QUIC sniffing";
inline constexpr std::string_view fakeDns = "FakeDNS";
inline constexpr std::string_view geoIpRules = "GeoIP rules";
inline constexpr std::string_view geoSiteRules = "GeoSite rules";
inline constexpr std::string_view externalRuleFiles = "External rule files";
} // namespace corefeature

// A configuration that the found core would refuse to load, or would load without a part that
// keeps the connection as protected as the key says. Nothing in it is secret: detail holds a
// cipher, transport, flow or setting name (never a key or a password), at most 64 characters.
class CoreUnsupportedError : public std::exception
{
public:
    CoreUnsupportedError(std::string_view feature, std::string core, std::string detail = {});

    // One of the corefeature names.
    const std::string &feature() const noexcept { return feature_; }
    // The core's CoreInfo::name(): "v2ray 4.34".
    const std::string &core() const noexcept { return core_; }
    // What exactly, where the feature's name alone does not say it; often "".
    const std::string &detail() const noexcept { return detail_; }

    // English, for logs: "REALITY is not supported by v2ray 4.34",
    // "Shadowsocks cipher \"rc4-md5\" is not supported by v2ray 4.34".
    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string feature_;
    std::string core_;
    std::string detail_;
    std::string text_;
};

} // namespace corvane::links
