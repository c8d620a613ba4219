/*
 * Reads single JSON strings from UTF-8 or UTF-16 text with as little copying as possible. Both
 * readers jump over plain characters with skipPlain() and look closely at whatever stops it: the
 * closing quote, an escape, a control character or a character beyond the plain range. Until the
 * first escape nothing is copied; from then on the stretch since the last escape, marked by run,
 * is appended before each new one. On failure the value stays untouched, but the position may
 * already have moved.
 */
#include "app/data/jsontext.h"

#include "links/textcoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::JsonText {

namespace {

// Needs four readable characters at p. Gives -1 when one is no hex digit; "00e9" gives 14 * 16 + 9
// = 233.
int readHex4(const char *p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = links::hexValue(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Spreads the code over one to four bytes, the lead byte first. U+00E9 takes two: 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9.
void appendUtf8(Scratch &out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

// `p` moved past the characters that need no attention (ASCII, neither quote nor backslash nor
// control), sixteen at a time where SSE2 is there: strings are most of a stored record.
const char *skipPlain(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A signed comparison: bytes from 0x80 up count as below 0x20 too.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmplt_epi8(bytes, space));
        // The mask has one bit per byte, the lowest for the first, so a quote at offset 5 gives 5
        // trailing zeros.
        if (const int mask = _mm_movemask_epi8(special); mask != 0)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    // Handles the last bytes, fewer than sixteen, or the whole text without SSE2. It must stop at
    // the same characters as the block loop.
    while (p < end && uchar(*p) >= 0x20 && uchar(*p) < 0x80 && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// The same for UTF-16: code units from 0x8000 up stop it too (surrogates, noncharacters and the
// byte-order mark are among them).
const char16_t *skipPlain(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i space = _mm_set1_epi16(0x20);
    while (end - p >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)),
            _mm_cmplt_epi16(units, space));
        // The mask has two bits per code unit, hence the halving: a hit in unit 3 sets bits 6 and
        // 7, and 6 / 2 = 3.
        if (const int mask = _mm_movemask_epi8(special); mask != 0)
            return p + __builtin_ctz(unsigned(mask)) / 2;
        p += 8;
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x8000 && *p != u'"' && *p != u'\\')
        ++p;
    return p;
}

// The character a two-character escape stands for; 0 for "\\u" and unknown escapes.
char16_t shortEscape(char16_t escape)
{
    switch (escape) {
    case u'"':
    case u'\\':
    case u'/':
        return escape;
    case u'b':
        return u'\b';
    case u'f':
        return u'\f';
    case u'n':
        return u'\n';
    case u'r':
        return u'\r';
    case u't':
        return u'\t';
    default:
        return 0;
    }
}

bool isNonCharacter(char32_t code)
{
    // Besides the FDD0 block, this matches the last two codes of every plane: 0x1FFFE and 0x1FFFF
    // both give 0xFFFE under the mask.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

} // namespace

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
#if defined(__SSE2__)
    // The mask collects the top bit of each byte, which is clear for ASCII.
    for (; end - p >= 16; p += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) != 0)
            return false;
#endif
    for (; p < end; ++p)
        if (uchar(*p) >= 0x80)
            return false;
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool readString(const char *&p, const char *end, Scratch &scratch, QByteArrayView &value)
{
    const char *start = ++p;
    // An offset and not a pointer, because appending may move the buffer. Scratch may already hold
    // text from earlier strings.
    qsizetype copied = -1; // where the unescaped text starts in scratch, once there is one
    const char *run = start;
    for (;;) {
        p = skipPlain(p, end);
        if (p == end)
            break;
        const uchar c = uchar(*p);
        if (c == '"') {
            if (copied < 0) {
                value = QByteArrayView(start, p - start);
            } else {
                scratch.append(run, p - run);
                value = QByteArrayView(scratch.constData() + copied, scratch.size() - copied);
            }
            ++p;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            char32_t code;
            const std::size_t length = links::utf8Length(std::string_view(p, size_t(end - p)), 0, &code);
            if (length == 0)
                return false;
            // A valid multi-byte character stays part of the current run and is copied with it, if
            // at all.
            p += length;
            continue;
        }
        if (copied < 0)
            copied = scratch.size();
        // Only a backslash can get this far, so the run ends just before it.
        scratch.append(run, p - run);
        if (end - p < 2)
            return false;
        const char escape = p[1];
        p += 2;
        if (const char16_t plain = shortEscape(char16_t(uchar(escape)))) {
            scratch.append(char(plain));
            run = p;
            continue;
        }
        switch (escape) {
        case 'u': {
            if (end - p < 4)
                return false;
            char32_t code = char32_t(readHex4(p));
            // Also catches the -1 of readHex4(), which turns into a huge unsigned value.
            if (code > 0xFFFF)
                return false;
            p += 4;
            // A low surrogate is valid only right after a high one, and that case is consumed
            // below.
            if (code >= 0xDC00 && code <= 0xDFFF)
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                    return false;
                const int low = readHex4(p + 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + char32_t(low - 0xDC00);
                p += 6;
            }
            appendUtf8(scratch, code);
            break;
        }
        default:
            return false;
        }
        run = p;
    }
    return false;
}


bool readString(const char16_t *&p, const char16_t *end, QString &value)
{
    const char16_t *const start = ++p;
    const char16_t *run = start;
    QString unescaped;
    bool escaped = false;
    for (;;) {
        p = skipPlain(p, end);
        if (p == end)
            return false;
        const char16_t c = *p;
        if (c == u'"') {
            if (!escaped) {
                value = QString(reinterpret_cast<const QChar *>(start), p - start);
            } else {
                unescaped.append(reinterpret_cast<const QChar *>(run), p - run);
                value = std::move(unescaped);
            }
            ++p;
            return true;
        }
        if (c < 0x20 || c == 0xFEFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            // A pair must be complete and must not encode a noncharacter such as U+1FFFE.
            if (end - p < 2 || !QChar::isLowSurrogate(p[1]) || isNonCharacter(QChar::surrogateToUcs4(c, p[1])))
                return false;
            p += 2;
            continue;
        }
        if (QChar::isLowSurrogate(c) || isNonCharacter(c))
            return false;
        // The scan stops at every unit from 0x8000 up, so ordinary characters such as U+AC00
        // arrive here and are stepped over singly.
        if (c != u'\\') {
            ++p;
            continue;
        }
        if (!escaped) {
            escaped = true;
            // The remaining input is an upper bound, since no escape is shorter than what it
            // stands for.
            unescaped.reserve(end - start);
        }
        unescaped.append(reinterpret_cast<const QChar *>(run), p - run);
        if (end - p < 2)
            return false;
        const char16_t escape = p[1];
        p += 2;
        if (const char16_t plain = shortEscape(escape)) {
            unescaped.append(QChar(plain));
            run = p;
            continue;
        }
        switch (escape) {
        case u'u': {
            if (end - p < 4)
                return false;
            int code = 0;
            for (int i = 0; i < 4; ++i) {
                // The range check comes before the narrowing: U+0141 cut to a char would be 0x41,
                // the hex digit "A".
                const int digit = p[i] < 0x80 ? links::hexValue(char(p[i])) : -1;
                if (digit < 0)
                    return false;
                code = code * 16 + digit;
            }
            p += 4;
            // Unlike the byte reader, this one refuses even a well-formed pair of escaped
            // surrogates.
            if (QChar::isSurrogate(char32_t(code)) || code == 0xFEFF || isNonCharacter(char32_t(code)))
                return false;
            unescaped.append(QChar(char16_t(code)));
            break;
        }
        default:
            return false;
        }
        run = p;
    }
}

} // namespace corvane::JsonText
