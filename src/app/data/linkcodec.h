#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

namespace corvane {

// The text codings inside share links. A catalogue load decodes and encodes tens of thousands
// of links, so the common cases (ASCII text, well-formed base64) take a short path without
// temporary copies; everything else goes the general way, with the same result.
//
// The append forms write into scratch buffers that live on the stack for a link of ordinary
// length; a failed one leaves its buffer as it was.
class LinkCodec
{
public:
    using TextBuffer = QVarLengthArray<QChar, 512>;
    using ByteBuffer = QVarLengthArray<char, 1024>;

    // Base64 in either alphabet, padding optional; none for anything Qt's strict decoder
    // refuses once the padding is completed.
    static std::optional<QByteArray> decodeBase64(QStringView text);
    static bool appendBase64Decoded(QStringView text, ByteBuffer &out);
    // Standard alphabet with padding, or the URL alphabet without it.
    static QString encodeBase64(QByteArrayView bytes, bool urlSafe = false);
    static void appendBase64(QByteArrayView bytes, bool urlSafe, TextBuffer &out);

    // UTF-8 as text; none when the bytes are not UTF-8. A leading byte-order mark is kept.
    static std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
    static bool appendUtf8Strict(QByteArrayView bytes, TextBuffer &out);

    // Encoding as a URI component: UTF-8, with letters, digits and - _ . ! ~ * ' ( ) kept.
    static QString percentEncode(const QString &text);
    static void appendPercentEncoded(QStringView text, TextBuffer &out);
    // Strict decoding of %XX sequences as UTF-8 ("+" stays); none when the text does not decode.
    static std::optional<QString> decodeComponent(const QString &text);
    // The same into a buffer; with `plusIsSpace` a "+" reads as "%20" (query-style).
    static bool appendComponentDecoded(QStringView text, TextBuffer &out, bool plusIsSpace = false);

    static bool isAscii(QStringView text)
    {
        for (const QChar c : text)
            if (c.unicode() >= 0x80)
                return false;
        return true;
    }

    // Decimal, as QString::number writes it.
    static void appendNumber(TextBuffer &out, qint64 value);

    // Character searches and trimming for the short texts of a link: Qt's QStringView::indexOf(QChar)
    // goes through its general substring search, and trimmed() is a library call even when
    // there is nothing to trim; both cost more than the work itself here.
    static qsizetype indexOf(QStringView text, char16_t c, qsizetype from = 0)
    {
        if (from >= text.size())
            return -1;
        const QStringView tail = text.sliced(from);
        const char16_t *found = QtPrivate::qustrchr(tail, c);
        return found == tail.utf16() + tail.size() ? -1 : found - text.utf16();
    }
    static qsizetype lastIndexOf(QStringView text, char16_t c)
    {
        for (qsizetype i = text.size() - 1; i >= 0; --i)
            if (text[i].unicode() == c)
                return i;
        return -1;
    }
    static bool contains(QStringView text, char16_t c) { return indexOf(text, c) >= 0; }
    static QStringView trimmed(QStringView text)
    {
        if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
            return text;
        return text.trimmed();
    }

    static QString toString(const TextBuffer &buffer) { return QString(buffer.constData(), buffer.size()); }
    static QStringView view(const TextBuffer &buffer) { return QStringView(buffer.constData(), buffer.size()); }
};

} // namespace corvane
