#include "base/untrustedjson.h"

#include <cstring>
#include <string>

namespace corvane {

bool UntrustedJson::hasSurrogateEscape(std::string_view text)
{
    for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        if (at + 3 >= text.size() || text[at + 1] != 'u' || (text[at + 2] != 'd' && text[at + 2] != 'D'))
            continue;
        const char c = text[at + 3];
        if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            return true;
    }
    return false;
}

bool UntrustedJson::nestsDeeperThan(std::string_view text, int limit)
{
    const char *const data = text.data();
    const size_t size = text.size();
    int depth = 0;
    for (size_t i = 0; i < size; ++i) {
        switch (data[i]) {
        case '"': {
            // Jump from quote to quote (memchr is far faster than a byte loop on long strings);
            // a quote after an odd run of backslashes is part of the string.
            size_t from = i + 1;
            for (;;) {
                const void *found = std::memchr(data + from, '"', size - from);
                if (found == nullptr)
                    return false;
                const size_t quote = size_t(static_cast<const char *>(found) - data);
                size_t backslashes = 0;
                while (quote - backslashes > i + 1 && data[quote - backslashes - 1] == '\\')
                    ++backslashes;
                from = quote + 1;
                if (backslashes % 2 == 0)
                    break;
            }
            i = from - 1;
            break;
        }
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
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
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

QJsonDocument UntrustedJson::parseDocument(const QByteArray &text, std::string_view what, int limit)
{
    const std::string_view view(text.constData(), size_t(text.size()));
    if (nestsDeeperThan(view, limit))
        throw JsonReadError(std::string(what) + " nests deeper than " + std::to_string(limit) + " levels");
    // Qt keeps a lone surrogate escape that the other reader refuses, and it could not be written
    // back: such texts, and the few JSON texts Qt refuses (a bare value at the root, say), go to
    // the other reader, so both give the same answer and the same message.
    if (!hasSurrogateEscape(view)) {
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error == QJsonParseError::NoError)
            return document;
    }
    const nlohmann::json json = parse(view, what, limit);
    if (!json.is_object() && !json.is_array())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

} // namespace corvane
