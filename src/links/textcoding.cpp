/*
 * Decodes and checks text byte by byte for the link classes. utf8Length does the central work:
 * isValidUtf8 and trimWhitespace step through a string with it, and both decoders pass their
 * output through isValidUtf8 before handing it on. They differ on failure: percentDecode falls
 * back to its input, while decodeBase64 gives none, which lets a caller try another reading.
 */
#include "links/textcoding.h"

#include <array>
#include <cstdint>

namespace corvane::links {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `pos` must be less than the text size, as the lead byte is read without a check. *codePoint is
// written only on success. Example: E2 82 AC starts with value 2, becomes 2*64+2 = 130, then
// 130*64+44 = 8364, which is U+20AC.
std::size_t utf8Length(std::string_view text, std::size_t pos, char32_t *codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        // The smallest code point that needs this many bytes. C0 80 decodes to 0, which is below
        // 0x80, so the check at the end refuses it as overlong.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Continuation bytes (80 to BF) and F8 to FF cannot start a sequence.
        return 0;
    }
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

namespace {

// 0..63 for a base64 digit of either alphabet, -1 otherwise.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

bool isWhitespace(char32_t c)
{
    // Unicode's white space characters plus U+FEFF, the byte order mark.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

} // namespace

std::string percentDecode(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // An escape needs two more characters. In "a%4" the "%" is at 1 and 1+2 reaches the size
        // 3, so the text comes back as it was.
        if (i + 2 >= text.size())
            return std::string(text);
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::string(text);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only once everything is decoded, because one character may span several escapes:
    // "%C3%A9" is a single letter.
    if (!isValidUtf8(decoded))
        return std::string(text);
    return decoded;
}

std::string padBase64(std::string_view text)
{
    std::string padded(text);
    if (const std::size_t rest = text.size() % 4; rest != 0)
        padded.append(4 - rest, '=');
    return padded;
}

// Empty input is valid and gives an empty string, not none.
std::optional<std::string> decodeBase64(std::string_view padded)
{
    if (padded.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(padded.size() / 4 * 3);
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        const bool last = i + 4 == padded.size();
        std::array<int, 4> digits {};
        int count = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = padded[i + k];
            if (c == '=') {
                // Padding may only close the final group, and only after two or three digits.
                if (!last || k < 2)
                    return std::nullopt;
                for (int rest = k + 1; rest < 4; ++rest) {
                    if (padded[i + rest] != '=')
                        return std::nullopt;
                }
                // Leaves `count` at 2 or 3, which decides below how many bytes the group yields.
                break;
            }
            const int value = base64Value(c);
            if (value < 0)
                return std::nullopt;
            digits[k] = value;
            ++count;
        }
        // Four digits of 6 bits make 24 bits; digits missing through padding stay 0. "YQ==" has
        // digits 24 and 16, so the top byte is 24*4+1 = 97, "a", and a count of 2 stops the other
        // two bytes.
        const std::uint32_t bits = (static_cast<std::uint32_t>(digits[0]) << 18)
            | (static_cast<std::uint32_t>(digits[1]) << 12) | (static_cast<std::uint32_t>(digits[2]) << 6)
            | static_cast<std::uint32_t>(digits[3]);
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (count > 2)
            out += static_cast<char>((bits >> 8) & 0xFF);
        if (count > 3)
            out += static_cast<char>(bits & 0xFF);
    }
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string firstNonBlank(std::initializer_list<std::optional<std::string>> candidates)
{
    for (const auto &candidate : candidates) {
        if (candidate && !candidate->empty())
            return *candidate;
    }
    return {};
}

bool isValidUtf8(std::string_view text)
{
    char32_t codePoint;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8Length(text, pos, &codePoint);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string trimWhitespace(std::string_view text)
{
    // Find the span between the first and the last code point that is not white space. Bytes
    // that are not valid UTF-8 count as content.
    std::size_t begin = text.size();
    // `begin` at the size means that no content was found yet. Text of white space alone leaves it
    // there with `end` at 0, which gives "". For " a b " they end up as 1 and 4, so the inner
    // space stays.
    std::size_t end = 0;
    char32_t codePoint;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = utf8Length(text, pos, &codePoint);
        const bool space = length != 0 && isWhitespace(codePoint);
        // A bad byte is stepped over singly; with a length of 0 the loop would never advance.
        if (length == 0)
            length = 1;
        if (!space) {
            if (begin == text.size())
                begin = pos;
            end = pos + length;
        }
        pos += length;
    }
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

} // namespace corvane::links
