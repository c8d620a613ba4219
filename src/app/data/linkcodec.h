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

    static QString toString(const TextBuffer &buffer) { return QString(buffer.constData(), buffer.size()); }
    static QStringView view(const TextBuffer &buffer) { return QStringView(buffer.constData(), buffer.size()); }
};

} // namespace corvane
