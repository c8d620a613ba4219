/*
 * Parses JSON from outside with a bound on its nesting. Both entry points scan the raw text for
 * depth before the parser sees it, so text that is too deep is refused before a document is built.
 * They differ in how they report failure: parse() throws JsonReadError, tryParse() returns none.
 */
#include "app/data/untrustedjson.h"

#include <string>

namespace corvane {

bool UntrustedJson::nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escape covers exactly one character, so in "a\\" the second backslash is used up
            // and the quote after it ends the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Depth equal to the limit is allowed: with limit 2, "[[" passes and "[[[" does not.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            // Stray closers must not push the depth below 0, or they would hide later openers.
            // Whether brackets match is left to the parser.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

nlohmann::json UntrustedJson::parse(std::string_view text, std::string_view what, int limit)
{
    if (nestsDeeperThan(text, limit))
        throw JsonReadError(std::string(what) + " nests deeper than " + std::to_string(limit) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
        // Gives only the byte position, since the parser's own message can quote the input. This
        // handler must stand before the one for its base class.
        throw JsonReadError(std::string(what) + " is not valid JSON (byte " + std::to_string(e.byte) + ")");
    } catch (const nlohmann::json::exception &) {
        // Numbers beyond a double are reported as out of range.
        throw JsonReadError(std::string(what) + " is not valid JSON");
    }
}

std::optional<nlohmann::json> UntrustedJson::tryParse(std::string_view text, int limit)
{
    if (nestsDeeperThan(text, limit))
        return std::nullopt;
    // The last argument turns exceptions off; a failure comes back as a discarded value.
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace corvane
