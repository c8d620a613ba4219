/*
 * Splits a link into user info, host, port and query, and turns query parameters into stream
 * settings. The constructor decodes the query itself and leaves only the authority to uriparser. A
 * derived constructor can then call applyStream, which needs the host and query to be in place. It
 * sets the transport first, because the host hint that comes back is a candidate for the TLS
 * server name.
 */
#include "links/urilink.h"

#include "links/linklog.h"
#include "links/textcoding.h"

#include <uriparser/Uri.h>

namespace corvane::links {

namespace {

// uriparser marks an absent component with null pointers, so absent and empty parts both come out
// as "".
std::string rangeText(const UriTextRangeA &range)
{
    if (range.first == nullptr || range.afterLast == nullptr)
        return {};
    return std::string(range.first, range.afterLast);
}

} // namespace

UriLink::UriLink(std::string_view link, const std::string &schemeWord)
    : ShareLink(link)
{
    const std::string prefix = schemeWord + "://";
    if (!link.starts_with(prefix))
        throw LinkFormatError("Not a " + schemeWord + " link", std::string(link));
    const auto malformed = [&] { return LinkFormatError("Malformed " + schemeWord + " link", std::string(link)); };

    // The remark after "#" is not read here and often holds spaces or emoji that RFC 3986 does
    // not allow, so it is cut off before parsing. Path and query are taken as written, the way
    // lenient URI readers take them; only the authority has to be strict RFC 3986.
    const std::string_view body = link.substr(0, link.find('#'));
    // percentDecode returns text without "%" unchecked, so this test is what keeps such query
    // values valid UTF-8 for the JSON built from them.
    if (!isValidUtf8(body))
        throw malformed();
    // The search starts after the prefix so that the slashes of "://" are not taken for a path.
    // Without "/" or "?" it gives npos, which min() reduces to the size.
    const std::size_t authorityEnd = std::min(body.find_first_of("/?", prefix.size()), body.size());
    const std::string_view rest = body.substr(authorityEnd);
    if (const std::size_t queryStart = rest.find('?'); queryStart != std::string_view::npos)
        query_ = decodeQuery(rest.substr(queryStart + 1));

    const std::string_view authorityUri = body.substr(0, authorityEnd);
    UriUriA uri;
    const char *errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, authorityUri.data(), authorityUri.data() + authorityUri.size(), &errorPos)
        != URI_SUCCESS)
        throw malformed();
    host_ = rangeText(uri.hostText);
    userInfo_ = rangeText(uri.userInfo);
    const std::string portText = rangeText(uri.portText);
    // The texts above are copies, so they outlive the parsed structure.
    uriFreeUriMembersA(&uri);

    if (!portText.empty()) {
        // RFC 3986 allows any run of digits; only those that name a TCP port are taken.
        int port = 0;
        for (const char digit : portText) {
            port = port * 10 + (digit - '0');
            // Testing after each digit also keeps a long run from overflowing: the value is at
            // most 65535*10+9 before it is refused. Leading zeros do no harm, as "0080" gives 80.
            if (port > 65535)
                throw malformed();
        }
        port_ = port;
    }
}

std::optional<std::string> UriLink::queryValue(const std::string &key) const
{
    if (const auto it = query_.find(key); it != query_.end())
        return it->second;
    return std::nullopt;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its value. A later duplicate
// replaces an earlier one, and a key without "=" gets "": "a=1&b&a=%26" gives a = "&" and b = "".
UriLink::Query UriLink::decodeQuery(std::string_view rawQuery)
{
    Query result;
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view item = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (item.empty())
            continue;
        const std::size_t eq = item.find('=');
        std::string key = percentDecode(item.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
        result.insert_or_assign(std::move(key), std::move(value));
    }
    return result;
}

void UriLink::applyStream(const std::string &defaultSecurity)
{
    std::string security = defaultSecurity;
    const std::optional<std::string> hint = streamBuilder().transport({
        .network = queryValue("type").value_or("tcp"),
        .headerType = queryValue("headerType"),
        .host = queryValue("host"),
        .mode = queryValue("mode"),
        .path = queryValue("path"),
        .seed = queryValue("seed"),
        .serviceName = queryValue("serviceName"),
        .extra = queryValue("extra"),
    });

    // Certificate checks are never switched off; say so instead of silently ignoring the flag.
    for (const char *key : { "allowInsecure", "insecure" }) {
        const std::optional<std::string> value = queryValue(key);
        if (value == "1" || value == "true")
            linkLog(
                std::string(key) + "=" + *value + " ignored for " + host_ + ": removed from Xray core, use pcs/vcn");
    }

    // An empty "security=" keeps the default, so a Trojan link with it still uses TLS.
    if (const std::optional<std::string> given = queryValue("security"); given && !given->empty())
        security = *given;

    // The server name is the first non-empty of "sni", the hint and the link's host:
    // "type=ws&host=cdn.example.com" without "sni" gives "cdn.example.com".
    streamBuilder().security({
        .security = security,
        .alpn = queryValue("alpn"),
        .fingerprint = queryValue("fp"),
        .serverName = firstNonBlank({ queryValue("sni"), hint, host_ }),
        .publicKey = queryValue("pbk"),
        .shortId = queryValue("sid"),
        .spiderX = queryValue("spx"),
        .ech = queryValue("ech"),
        .pinnedCertSha256 = queryValue("pcs"),
        .verifyCertByName = queryValue("vcn"),
        .mldsa65Verify = queryValue("pqv"),
    });
}

} // namespace corvane::links
