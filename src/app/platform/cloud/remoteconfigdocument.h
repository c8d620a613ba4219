#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace corvane {

// The body of a remote-configuration answer: a JSON object whose members become the values. No
// network, no shared state.
class RemoteConfigDocument
{
public:
    // Largest answer read; a configuration is a handful of short values.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    // Strings stay as they are, booleans and numbers become their text, objects and arrays their
    // compact JSON; null members are left out. A blank body gives no values. CloudError when the
    // body is not a JSON object or nests too deep.
    static QHash<QString, QString> parse(const QByteArray &body);
};

} // namespace corvane
