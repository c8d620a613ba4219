#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::links {

// Reads the user info of Shadowsocks and SOCKS links, which comes either as base64 of
// "first:second" (URL-safe alphabet, padding optional) or as percent-encoded "first:second".
class Credentials
{
public:
    // The pair split at the first ":" of the first readable form whose ":" is not its first
    // character; none when neither form has one. The second part may be empty or hold colons.
    static std::optional<std::pair<std::string, std::string>> decode(std::string_view rawUserInfo);
};

} // namespace corvane::links
