#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// The text codings inside share links. A catalogue load decodes and encodes tens of thousands
// of links, so the common cases (ASCII text, well-formed base64) take a short path without
// temporary copies; everything else goes the general way, with the same result.
class LinkCodec
{
public:
    // Base64 in either alphabet, padding optional; none for anything Qt's strict decoder
    // refuses once the padding is completed.
    static std::optional<QByteArray> decodeBase64(QStringView text);
    // Standard alphabet with padding, or the URL alphabet without it.
    static QString encodeBase64(QByteArrayView bytes, bool urlSafe = false);

    // UTF-8 as text; none when the bytes are not UTF-8. A leading byte-order mark is dropped.
    static std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

    // Encoding as a URI component: UTF-8, with letters, digits and - _ . ! ~ * ' ( ) kept.
    static QString percentEncode(const QString &text);
    // Strict decoding of %XX sequences as UTF-8 ("+" stays); none when the text does not decode.
    static std::optional<QString> decodeComponent(const QString &text);
};

} // namespace corvane
