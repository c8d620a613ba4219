#pragma once

// Fits a configuration written for Xray-core to the core that will run it.
//
//   try {
//       AdaptResult adapted = adaptForCore(XrayProfile(link).toJson(), core);
//       for (const std::string &warning : adapted.warnings)
//           log(warning);
//       write(adapted.config.dump(2));
//   } catch (const CoreUnsupportedError &error) {
//       show(error.feature(), error.core());   // the key needs a core that can do this
//   }
//
// Xray-core takes every configuration unchanged. v2ray 4.x reads the same JSON family with
// differences, and the rule is that a key never runs weaker than it says:
//   - renamed with the same meaning: transport "raw" and its "rawSettings" become "tcp" and
//     "tcpSettings"; "wsSettings.host" becomes the "Host" entry of "wsSettings.headers"; the
//     freedom outbound's "sockopt.domainStrategy" becomes its "settings.domainStrategy";
//   - dropped with a warning, because they change how the traffic looks or flows but not how it
//     is protected: the uTLS "fingerprint", gRPC "multiMode", other socket options v2ray lacks;
//   - refused with CoreUnsupportedError (see corefeature) when v2ray would reject the
//     configuration at load (gRPC before 4.36, HTTPUpgrade, XHTTP, Shadowsocks 2022 and other
//     ciphers it lacks, QUIC or FakeDNS sniffing, geoip:/geosite:/ext: rules: Debian ships no
//     data files) or would silently load it without a protection or a routing decision the key
//     relies on (REALITY, XTLS flows such as Vision, VLESS encryption, ECH, certificate pinning
//     and name checks, unknown TLS settings, interface binding, dialer proxies).
//
// The configuration is expected from our own compiler, but any shape is taken without a crash:
// members of unexpected types are left as they are.

#include "links/corekind.h"
#include "links/coreunsupportederror.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace corvane::links {

struct AdaptResult
{
    nlohmann::ordered_json config;
    // English, one line each, free of secrets: what was dropped and why it is harmless.
    std::vector<std::string> warnings;
};

// Throws CoreUnsupportedError.
AdaptResult adaptForCore(nlohmann::ordered_json config, const CoreInfo &core);

} // namespace corvane::links
