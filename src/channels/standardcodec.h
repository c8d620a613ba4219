#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace corvane {

// Raised when bytes do not hold a well-formed message of the standard codec.
class CodecError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The standard message codec: a binary encoding of null, bool, 32/64-bit integers, doubles,
// UTF-8 strings, byte arrays, typed numeric lists, lists and maps, nested to any depth.
//
// Values are QVariants: an invalid QVariant is null; int is written as int32, other integers as
// int32 when they fit and int64 otherwise; QByteArray is a byte array; QList<qint32>,
// QList<qint64>, QList<double> and QList<float> are typed lists; QVariantList and QStringList
// are lists; QVariantMap and QVariantHash are maps. Map keys are decoded as strings (every
// channel of ours uses string keys).
class StandardMessageCodec
{
public:
    static QByteArray encode(const QVariant &value);
    static QVariant decode(const QByteArray &bytes);

    // Building blocks, also used by the method codec to write several values in a row.
    static void writeValue(QByteArray &out, const QVariant &value);
    static QVariant readValue(const QByteArray &in, qsizetype &pos);
};

struct MethodCall
{
    QString method;
    QVariant arguments;
};

// A decoded reply envelope: either a value, or an error with code, message and details.
struct MethodEnvelope
{
    bool isError = false;
    QVariant value;
    QString errorCode;
    std::optional<QString> errorMessage;
    QVariant errorDetails;
};

// The standard method codec: a call is the method name followed by the arguments; a success
// envelope is 0 followed by the value, an error envelope is 1 followed by code, message and
// details. A "not implemented" answer is an empty reply and has no envelope at all.
class StandardMethodCodec
{
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &bytes);
    static QByteArray encodeSuccessEnvelope(const QVariant &value);
    static QByteArray encodeErrorEnvelope(const QString &code, const std::optional<QString> &message,
                                          const QVariant &details);
    static MethodEnvelope decodeEnvelope(const QByteArray &bytes);
};

} // namespace corvane
