#pragma once

// Text helpers of the link compiler: percent escapes, base64 as share links write it, UTF-8
// checks and trimming. All of them are pure and work on UTF-8 byte strings.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::links {

// Decodes %XX escapes and reads the bytes as UTF-8. "+" stays "+". When the text holds a
// malformed escape, or the decoded bytes are not valid UTF-8, the text comes back unchanged.
std::string percentDecode(std::string_view text);

// Appends "=" until the length is a multiple of four. A length of 1 mod 4 gets "===", which
// decodeBase64 then refuses.
std::string padBase64(std::string_view text);

// Decodes padded base64 (standard alphabet; "-" and "_" accepted for "+" and "/"). Gives none
// for a length that is not a multiple of four, for misplaced padding, for any other character
// (whitespace included) and when the decoded bytes are not valid UTF-8.
std::optional<std::string> decodeBase64(std::string_view padded);

// The first element that is present and not empty (no trimming); "" when there is none.
std::string firstNonBlank(std::initializer_list<std::optional<std::string>> candidates);

// 0..15 for a hexadecimal digit in either case, -1 otherwise.
int hexValue(char c);

// The length of the UTF-8 sequence at `pos` (1 for ASCII), with its code point in *codePoint;
// 0 when it is not strict UTF-8.
std::size_t utf8Length(std::string_view text, std::size_t pos, char32_t *codePoint);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Strips leading and trailing white space, Unicode spaces (no-break space, BOM, ...) included.
std::string trimWhitespace(std::string_view text);

} // namespace corvane::links
