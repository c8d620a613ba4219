/*
 * Parses a core's version output into a CoreInfo, then compares and prints that version. The
 * parser works on views into the caller's text: it isolates one line, matches the name, then
 * consumes the numbers from the front, so each step relies on the previous one having removed its
 * part. The first mismatch ends the parse with no result, never a half-filled CoreInfo.
 */
#include "links/corekind.h"

#include <tuple>

namespace corvane::links {

namespace {

// Version output is a few lines; a core that prints more is not read further.
constexpr std::size_t maxOutputRead = 4096;
// More digits than this would not fit an int; no core has such version numbers.
constexpr std::size_t maxNumberDigits = 6;

bool isBlank(char c)
{
    // Counting '\r' as blank makes an empty line ending in "\r\n" skippable.
    return c == ' ' || c == '\t' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Folds only ASCII letters of `text`; `lowerCase` must already be in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

// Reads a decimal number at the front of text and removes it.
std::optional<int> takeNumber(std::string_view &text)
{
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits]))
        ++digits;
    // On failure `text` keeps its digits, since the prefix is removed only after a successful
    // read.
    if (digits == 0 || digits > maxNumberDigits)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i)
        value = value * 10 + (text[i] - '0');
    text.remove_prefix(digits);
    return value;
}

} // namespace

bool CoreInfo::atLeast(int wantedMajor, int wantedMinor, int wantedPatch) const
{
    // Tuples compare left to right, so 5.0.0 passes for 4.36 because the major number decides,
    // while 4.34.9 fails on the minor.
    return std::tie(major, minor, patch) >= std::tie(wantedMajor, wantedMinor, wantedPatch);
}

std::string CoreInfo::name() const
{
    std::string text = kind == Kind::Xray ? "xray " : "v2ray ";
    text += std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0)
        text += "." + std::to_string(patch);
    return text;
}

std::optional<CoreInfo> parseCoreVersion(std::string_view versionOutput)
{
    const bool cut = versionOutput.size() > maxOutputRead;
    std::string_view text = versionOutput.substr(0, maxOutputRead);

    // The first line with anything but blanks on it.
    std::string_view line;
    for (;;) {
        const std::size_t end = text.find('\n');
        // A number could be split at the limit, so "4.36" might otherwise be read as "4.3".
        if (end == std::string_view::npos && cut)
            return std::nullopt; // the line goes on past what is read
        line = text.substr(0, end);
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        // Text that ends without any content leaves `line` empty, and the name check below rejects
        // it.
        if (!line.empty() || end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }

    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && !isBlank(line[nameEnd]))
        ++nameEnd;
    CoreInfo info;
    if (equalsIgnoringCase(line.substr(0, nameEnd), "xray"))
        info.kind = CoreInfo::Kind::Xray;
    else if (equalsIgnoringCase(line.substr(0, nameEnd), "v2ray"))
        info.kind = CoreInfo::Kind::V2Ray;
    else
        return std::nullopt;

    std::string_view rest = line.substr(nameEnd);
    if (rest.empty() || !isBlank(rest.front()))
        return std::nullopt;
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V'))
        rest.remove_prefix(1);

    const std::optional<int> major = takeNumber(rest);
    if (!major || rest.empty() || rest.front() != '.')
        return std::nullopt;
    rest.remove_prefix(1);
    const std::optional<int> minor = takeNumber(rest);
    if (!minor)
        return std::nullopt;
    std::optional<int> patch = 0;
    // A dot without a digit after it is trailing text: "4.34.x" gives patch 0, but "4.34.1234567"
    // is rejected for its seven digits.
    if (rest.size() > 1 && rest.front() == '.' && isDigit(rest[1])) {
        rest.remove_prefix(1);
        patch = takeNumber(rest);
        if (!patch)
            return std::nullopt;
    }

    info.major = *major;
    info.minor = *minor;
    info.patch = *patch;
    return info;
}

} // namespace corvane::links
