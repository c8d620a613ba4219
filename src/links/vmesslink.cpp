#include "links/vmesslink.h"

#include "links/textcoding.h"

#include <charconv>
#include <climits>

namespace corvane::links {

using nlohmann::ordered_json;

namespace {

// Links come from outside; payloads nested deeper than this are not read (the writer recurses).
constexpr int maxJsonDepth = 64;

// A whole text of an optional sign and decimal digits that fits in 64 bits.
std::optional<long long> parseInteger(const std::optional<std::string> &text)
{
    if (!text || text->empty())
        return std::nullopt;
    const char *begin = text->data();
    const char *end = begin + text->size();
    // from_chars takes "-" but not "+", so one plus is stepped over: "+5" gives 5. For "+-5" and a
    // lone "+" it stays and the parse fails.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    long long value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    // Overflow sets the error; trailing characters, as in "443x", leave ptr short of the end.
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

VmessLink::VmessLink(std::string_view link)
    : ShareLink(link)
{
    constexpr std::string_view prefix = "vmess://";
    if (!link.starts_with(prefix))
        throw LinkFormatError("Not a vmess link", std::string(link));
    const auto unreadable = [&] { return LinkFormatError("Unreadable vmess payload", std::string(link)); };

    const std::optional<std::string> payload = decodeBase64(padBase64(link.substr(prefix.size())));
    if (!payload)
        throw unreadable();
    struct TooDeep
    {
    };
    try {
        // Throwing from the callback ends the parse at the first value nested too deep; TooDeep is
        // no json exception, so it has a handler of its own.
        fields_ = nlohmann::json::parse(*payload, [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
            if (depth > maxJsonDepth)
                throw TooDeep {};
            return true;
        });
    } catch (const nlohmann::json::exception &) {
        // Syntax errors, and numbers too large for a double (reported as out_of_range).
        throw unreadable();
    } catch (const TooDeep &) {
        throw unreadable();
    }
    // "[1]" is valid JSON too, but text() looks members up by key.
    if (!fields_.is_object())
        throw unreadable();

    // The payload's "type" serves as header type and gRPC mode, its "path" as path, KCP seed and
    // gRPC service name: VMess links have no separate keys for them.
    const std::optional<std::string> hint = streamBuilder().transport({
        .network = text("net").value_or("tcp"),
        .headerType = text("type"),
        .host = text("host"),
        .mode = text("type"),
        .path = text("path"),
        .seed = text("path"),
        .serviceName = text("path"),
    });
    // Runs after transport(), whose hint is the second candidate for the server name, after "sni"
    // and before the address.
    streamBuilder().security({
        .security = text("tls"),
        .alpn = text("alpn"),
        .fingerprint = nonBlank("fp"),
        .serverName = firstNonBlank({ nonBlank("sni"), hint, text("add").value_or("") }),
    });
}

std::optional<std::string> VmessLink::text(const std::string &key) const
{
    const auto it = fields_.find(key);
    if (it == fields_.end() || it->is_null())
        return std::nullopt;
    // dump() would put quotes round a string.
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

std::optional<std::string> VmessLink::nonBlank(const std::string &key) const
{
    std::optional<std::string> value = text(key);
    if (!value)
        return std::nullopt;
    std::string trimmed = trimWhitespace(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

int VmessLink::port() const
{
    const std::optional<long long> value = parseInteger(text("port"));
    // 3000000000 fits 64 bits but not an int, so it gives 443; the check must come before the
    // cast.
    if (!value || *value < INT_MIN || *value > INT_MAX)
        return 443;
    return static_cast<int>(*value);
}

ordered_json VmessLink::protocolPart() const
{
    // "aid" may be 64 or "64"; absent or unreadable it gives 0. The empty strings stay in the
    // profile, since compact() drops only nulls and empty containers.
    ordered_json user {
        { "id", text("id").value_or("") },
        { "alterId", parseInteger(text("aid")).value_or(0) },
        { "security", nonBlank("scy").value_or("auto") },
        { "level", 8 },
        { "encryption", "" },
        { "flow", "" },
    };
    ordered_json server {
        { "address", text("add").value_or("") },
        { "port", port() },
        { "users", ordered_json::array({ std::move(user) }) },
    };
    return {
        { "protocol", "vmess" },
        { "settings", { { "vnext", ordered_json::array({ std::move(server) }) } } },
    };
}

} // namespace corvane::links
