/*
 * Reads the user info two ways, as base64 and as percent-encoded text, and splits the first usable
 * reading at its first colon.
 */
#include "links/credentials.h"

#include "links/textcoding.h"

#include <algorithm>

namespace corvane::links {

std::optional<std::pair<std::string, std::string>> Credentials::decode(std::string_view rawUserInfo)
{
    std::string urlSafe(rawUserInfo);
    std::replace(urlSafe.begin(), urlSafe.end(), '-', '+');
    std::replace(urlSafe.begin(), urlSafe.end(), '_', '/');

    // Base64 comes first. Plain "aes:pw" still gets through, because ":" is no base64 digit and
    // that reading gives none.
    const std::optional<std::string> candidates[] = {
        decodeBase64(padBase64(urlSafe)),
        percentDecode(rawUserInfo),
    };
    for (const auto &candidate : candidates) {
        if (!candidate)
            continue;
        const std::size_t colon = candidate->find(':');
        if (colon != std::string::npos && colon > 0)
            return std::make_pair(candidate->substr(0, colon), candidate->substr(colon + 1));
    }
    return std::nullopt;
}

} // namespace corvane::links
