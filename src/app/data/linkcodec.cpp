/*
 * Converts link text between UTF-16, UTF-8 bytes, base64 and percent-encoding. The forms that
 * return a whole string or byte array wrap the append form of the same coding, which holds the
 * real work. The hand-written loops follow one pattern: grow the buffer to an upper bound, take a
 * pointer into it, write, then cut the buffer back to what was written. The pointer has to be
 * taken after the growth, because growing may move the storage. Percent-decoding ends in
 * appendUtf8Strict() once anything beyond ASCII turns up.
 */
#include "app/data/linkcodec.h"

#include <QStringDecoder>

#include <array>
#include <charconv>
#include <cstring>

namespace corvane {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char hexDigits[] = "0123456789ABCDEF";

// The value of a base64 character of either alphabet, or -1.
constexpr std::array<qint8, 128> base64Values = [] {
    // The -1 has to be filled in first, since 0 is a real value, that of "A". The alphabets differ
    // only in their last two characters, so "+" and "-" both map to 62, "/" and "_" both to 63.
    std::array<qint8, 128> values {};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[size_t(standardAlphabet[i])] = qint8(i);
        values[size_t(urlAlphabet[i])] = qint8(i);
    }
    return values;
}();

int hexValue(char16_t u)
{
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool keptInComponent(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_'
        || u == u'.' || u == u'~' || u == u'!' || u == u'*' || u == u'\'' || u == u'(' || u == u')';
}

// Qt's strict decoder on the text with its padding completed.
std::optional<QByteArray> decodeBase64Generally(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('-', '+').replace('_', '/');
    // "QQ" becomes "QQ==" and "QQE" becomes "QQE=".
    while (bytes.size() % 4 != 0)
        bytes.append('=');
    auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace

std::optional<QByteArray> LinkCodec::decodeBase64(QStringView text)
{
    ByteBuffer bytes;
    if (!appendBase64Decoded(text, bytes))
        return std::nullopt;
    return QByteArray(bytes.constData(), bytes.size());
}

bool LinkCodec::appendBase64Decoded(QStringView text, ByteBuffer &out)
{
    // Empty text is a failure, not a success with zero bytes.
    if (text.isEmpty())
        return false;
    const auto generally = [&] {
        const auto decoded = decodeBase64Generally(text);
        if (decoded)
            out.append(decoded->constData(), decoded->size());
        return decoded.has_value();
    };
    // Qt's strict decoder refuses every character outside both alphabets but the padding one,
    // so only a text with "=" inside it is worth asking about once the short way fails.
    const auto strayCharacter = [&](qsizetype length) {
        return LinkCodec::indexOf(text.first(length), u'=') >= 0 && generally();
    };
    qsizetype length = text.size();
    while (length > 0 && text[length - 1] == u'=')
        --length;
    const qsizetype padding = text.size() - length;
    // One character left over or odd padding: the general way decides.
    if (length % 4 == 1 || padding > 2 || (padding > 0 && text.size() % 4 != 0))
        return generally();

    const qsizetype start = out.size();
    // This is the exact size: six characters give 6 * 3 / 4 = 4 bytes, three from the first four
    // and one from the last two.
    out.resize(start + length * 3 / 4);
    char *write = out.data() + start;
    const char16_t *in = text.utf16();
    const auto value = [](char16_t u) { return u < 128 ? int(base64Values[u]) : -1; };
    // Four characters give three bytes; one stray character anywhere sends it the general way.
    qsizetype i = 0;
    for (; i + 4 <= length; i += 4) {
        const int a = value(in[i]), b = value(in[i + 1]), c = value(in[i + 2]), d = value(in[i + 3]);
        // A -1 has its sign bit set, so the OR is negative as soon as one of the four values is.
        if ((a | b | c | d) < 0) {
            out.resize(start);
            return strayCharacter(length);
        }
        // "TWFu" has the values 19, 22, 5 and 46, which make the group 0x4D616E and the bytes
        // "Man".
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *write++ = char(group >> 16);
        *write++ = char(group >> 8);
        *write++ = char(group);
    }
    // Two or three characters are left, as one was ruled out above. They fill the group from the
    // top, at shifts 18, 12 and 6: "QQ" is 16 and 16, whose top byte is 65, "A". Bits below the
    // last whole byte are dropped unread.
    if (const qsizetype rest = length - i; rest > 0) {
        quint32 group = 0;
        for (qsizetype k = 0; k < rest; ++k) {
            const int v = value(in[i + k]);
            if (v < 0) {
                out.resize(start);
                return strayCharacter(length);
            }
            group |= quint32(v) << (18 - 6 * k);
        }
        *write++ = char(group >> 16);
        if (rest == 3)
            *write++ = char(group >> 8);
    }
    out.resize(write - out.constData());
    return true;
}

QString LinkCodec::encodeBase64(QByteArrayView bytes, bool urlSafe)
{
    TextBuffer text;
    appendBase64(bytes, urlSafe, text);
    return toString(text);
}

void LinkCodec::appendBase64(QByteArrayView bytes, bool urlSafe, TextBuffer &text)
{
    const char *alphabet = urlSafe ? urlAlphabet : standardAlphabet;
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    const qsizetype start = text.size();
    // Rounded up to whole groups: four bytes reserve 6 / 3 * 4 = 8 characters. Without padding
    // fewer are written, and the last resize drops the surplus.
    text.resize(start + (size + 2) / 3 * 4);
    QChar *out = text.data() + start;
    qsizetype i = 0;
    for (; i + 2 < size; i += 3) {
        const quint32 group = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        *out++ = QLatin1Char(alphabet[(group >> 18) & 63]);
        *out++ = QLatin1Char(alphabet[(group >> 12) & 63]);
        *out++ = QLatin1Char(alphabet[(group >> 6) & 63]);
        *out++ = QLatin1Char(alphabet[group & 63]);
    }
    if (const qsizetype rest = size - i; rest > 0) {
        // Missing bytes count as zero. One byte takes two characters and two bytes take three:
        // 0x41 gives 16 and 16, hence "QQ", followed by "==" in the standard alphabet.
        const quint32 group = (quint32(in[i]) << 16) | (rest == 2 ? quint32(in[i + 1]) << 8 : 0);
        *out++ = QLatin1Char(alphabet[(group >> 18) & 63]);
        *out++ = QLatin1Char(alphabet[(group >> 12) & 63]);
        if (rest == 2)
            *out++ = QLatin1Char(alphabet[(group >> 6) & 63]);
        if (!urlSafe) {
            if (rest == 1)
                *out++ = u'=';
            *out++ = u'=';
        }
    }
    text.resize(out - text.constData());
}

std::optional<QString> LinkCodec::decodeUtf8Strict(QByteArrayView bytes)
{
    TextBuffer text;
    if (!appendUtf8Strict(bytes, text))
        return std::nullopt;
    return toString(text);
}

bool LinkCodec::appendUtf8Strict(QByteArrayView bytes, TextBuffer &text)
{
    const qsizetype start = text.size();
    bool ascii = true;
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII bytes are one character each and need no decoder. Empty input also comes this way and
    // succeeds with nothing added.
    if (ascii) {
        text.resize(start + bytes.size());
        QChar *out = text.data() + start;
        for (const char c : bytes)
            *out++ = QLatin1Char(c);
        return true;
    }
    // Stateless makes a sequence cut off at the end an error instead of something held over for a
    // next call. ConvertInitialBom keeps a leading byte-order mark, which the decoder would
    // otherwise drop.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    text.resize(start + decoder.requiredSpace(bytes.size()));
    QChar *end = decoder.appendToBuffer(text.data() + start, bytes);
    if (decoder.hasError()) {
        text.resize(start);
        return false;
    }
    text.resize(end - text.constData());
    return true;
}

void LinkCodec::appendNumber(TextBuffer &out, qint64 value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminating zero; result.ptr marks the end.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const qsizetype start = out.size();
    out.resize(start + (result.ptr - digits));
    QChar *write = out.data() + start;
    for (const char *p = digits; p < result.ptr; ++p)
        *write++ = QLatin1Char(*p);
}

QString LinkCodec::percentEncode(const QString &text)
{
    if (text.isEmpty())
        return text;
    TextBuffer encoded;
    appendPercentEncoded(text, encoded);
    return toString(encoded);
}

void LinkCodec::appendPercentEncoded(QStringView text, TextBuffer &encoded)
{
    // Written through a pointer into room for the worst case: appending one character at a
    // time costs several times more.
    const qsizetype size = text.size();
    const qsizetype start = encoded.size();
    // Nine per unit: up to three UTF-8 bytes, each written as three characters. A surrogate pair
    // is four bytes and uses 12 of its 18.
    encoded.resize(start + size * 9);
    QChar *out = encoded.data() + start;
    const auto appendByte = [&out](uchar byte) {
        *out++ = u'%';
        *out++ = QLatin1Char(hexDigits[byte >> 4]);
        *out++ = QLatin1Char(hexDigits[byte & 0xF]);
    };
    for (qsizetype i = 0; i < size;) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            if (keptInComponent(u))
                *out++ = QChar(u);
            else
                appendByte(uchar(u));
            ++i;
            continue;
        }
        // A run of other characters at once, so that surrogate pairs stay together (at most
        // three bytes per UTF-16 unit).
        qsizetype end = i;
        while (end < size && text[end].unicode() >= 0x80)
            ++end;
        for (const char byte : text.mid(i, end - i).toUtf8())
            appendByte(uchar(byte));
        i = end;
    }
    encoded.resize(out - encoded.constData());
}

std::optional<QString> LinkCodec::decodeComponent(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    TextBuffer decoded;
    if (!appendComponentDecoded(text, decoded))
        return std::nullopt;
    return toString(decoded);
}

bool LinkCodec::appendComponentDecoded(QStringView text, TextBuffer &decoded, bool plusIsSpace)
{
    const qsizetype size = text.size();
    bool percent = false;
    bool plus = false;
    for (const QChar c : text) {
        percent = percent || c == u'%';
        plus = plus || c == u'+';
    }
    if (!percent && !(plus && plusIsSpace)) {
        decoded.append(text.constData(), size);
        return true;
    }
    // Plain ASCII that decodes to plain ASCII goes straight to the text; the first byte or
    // character beyond it sends the whole text through UTF-8 below.
    {
        const qsizetype start = decoded.size();
        // An escape shrinks three characters to one and the others stay one for one, so the length
        // of the text is room enough.
        decoded.resize(start + size);
        QChar *write = decoded.data() + start;
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii;) {
            const char16_t u = text[i].unicode();
            if (u == u'%') {
                // Both digits must lie inside the text: in "a%4" the sign is at 1, and 1 + 2 is
                // not below the size 3, so decoding fails.
                const int high = i + 2 < size ? hexValue(text[i + 1].unicode()) : -1;
                const int low = i + 2 < size ? hexValue(text[i + 2].unicode()) : -1;
                if (high < 0 || low < 0) {
                    decoded.resize(start);
                    return false;
                }
                // A high digit of 8 or more means a byte of 0x80 or above. "%41" gives 4 * 16 + 1
                // = 65, "A"; "%C3" ends the loop, and the character written for it is dropped with
                // the rest.
                ascii = high < 8;
                *write++ = QChar(char16_t(high * 16 + low));
                i += 3;
            } else {
                ascii = u < 0x80;
                *write++ = u == u'+' && plusIsSpace ? QChar(u' ') : QChar(u);
                ++i;
            }
        }
        if (ascii) {
            decoded.resize(write - decoded.constData());
            return true;
        }
        // The second pass starts from the first character again. With the buffer back at its old
        // length, the early returns below have nothing to undo.
        decoded.resize(start);
    }
    // At most three bytes per UTF-16 unit.
    ByteBuffer bytes;
    bytes.resize(size * 3);
    char *out = bytes.data();
    for (qsizetype i = 0; i < size;) {
        const char16_t u = text[i].unicode();
        if (u == u'%') {
            if (i + 2 >= size)
                return false;
            const int high = hexValue(text[i + 1].unicode());
            const int low = hexValue(text[i + 2].unicode());
            if (high < 0 || low < 0)
                return false;
            *out++ = char(high * 16 + low);
            i += 3;
        } else if (u == u'+' && plusIsSpace) {
            *out++ = ' ';
            ++i;
        } else if (u < 0x80) {
            *out++ = char(u);
            ++i;
        } else {
            // Characters that were never encoded stay what they are.
            qsizetype end = i;
            while (end < size && text[end].unicode() >= 0x80)
                ++end;
            const QByteArray encoded = text.mid(i, end - i).toUtf8();
            std::memcpy(out, encoded.constData(), size_t(encoded.size()));
            out += encoded.size();
            i = end;
        }
    }
    // The collected bytes are checked as UTF-8 only here: "%C3%A9" passes as one character, while
    // "%FF" has good hex digits but fails.
    return appendUtf8Strict(QByteArrayView(bytes.constData(), out - bytes.constData()), decoded);
}

} // namespace corvane
