#pragma once

// One probe core hosting many servers: each server gets an HTTP inbound of its own on 127.0.0.1
// and a rule that sends what arrives there to that server's outbound, so a request through a
// server's port is carried by that server's protocol alone.
//
//   ProbeServer server = ProbeServer::compile(link, core);   // throws LinkFormatError or
//                                                              // CoreUnsupportedError
//   ordered_json config = probeBatchConfig({ server, ... }, { port, ... });
//   process.write(config.dump());

#include "links/corekind.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

class QString;

namespace corvane {

// One server as a probe core runs it: its compiled profile fitted to the core.
struct ProbeServer
{
    // The link's probe profile (no API), already fitted to `core`. Throws the link's
    // LinkFormatError, or CoreUnsupportedError when the core would run it weaker or refuse it.
    static ProbeServer compile(const QString &link, const links::CoreInfo &core);

    nlohmann::ordered_json profile;
    // "host:port" of the server, for log lines (the link itself holds the key).
    std::string where;
    // Values of the outbound's settings that may be secret (ids, passwords), to scrub from a
    // core's error output before it is logged.
    std::vector<std::string> secrets;
};

// The configuration of one probe core for `servers`, where servers[i] listens on ports[i]:
// inbound "in_i" (HTTP, 127.0.0.1), outbound "out_i", and a rule from the one to the other. The
// other members (log, dns, the routing's domain strategy) come from the first profile. Both lists
// must be of the same, non-zero length.
nlohmann::ordered_json probeBatchConfig(const std::vector<ProbeServer> &servers, const std::vector<int> &ports);

// `count` distinct free TCP ports on 127.0.0.1, none of them in `taken`. All are held open
// together while they are chosen, so the system cannot hand one out twice. Raises when there
// are not enough.
std::vector<int> distinctFreePorts(std::size_t count, const std::set<int> &taken = {});

// `line` with every secret of `servers` replaced by "***".
std::string scrubSecrets(std::string line, const std::vector<const ProbeServer *> &servers);

} // namespace corvane
