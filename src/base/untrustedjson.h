#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvane {

// JSON text that came from the network or from the preferences file does not get parsed
// unchecked.
class JsonReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reading JSON we did not write ourselves: nesting is bounded before anything is built (the
// writer, copies and comparisons of nlohmann values recurse), and objects are read into the
// sorted `json` type, so a huge object costs n log n rather than the n² of `ordered_json`'s
// member-by-member scan. Plain functions without shared state: safe on worker threads.
class UntrustedJson
{
public:
    // Deep enough for every document we read, far below what a recursive walk can survive.
    static constexpr int maxDepth = 64;

    // Whether arrays and objects nest deeper than `limit` anywhere in `text`. One pass over the
    // bytes, strings skipped; text that is not JSON may give either answer (the parser then
    // refuses it).
    static bool nestsDeeperThan(std::string_view text, int limit = maxDepth);

    // A \uD800-\uDFFF escape anywhere; an escaped backslash before "u" may give a false yes.
    static bool hasSurrogateEscape(std::string_view text);

    // The parsed document, or JsonReadError naming `what` and, for a syntax error, the byte
    // where it was found (never the text itself, which may hold a user's key).
    static nlohmann::json parse(std::string_view text, std::string_view what, int limit = maxDepth);
    // The same, none instead of the error.
    static std::optional<nlohmann::json> tryParse(std::string_view text, int limit = maxDepth);

    // The same document as Qt's type, for large documents: Qt's reader is several times faster
    // and keeps strings in one block. Accepts and refuses what parse() does, with its messages;
    // a document whose root is no object or array comes back as a null document.
    static QJsonDocument parseDocument(const QByteArray &text, std::string_view what, int limit = maxDepth);
};

} // namespace corvane
