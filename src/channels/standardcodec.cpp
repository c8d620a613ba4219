/*
 * Translates QVariants to and from a tagged binary format, and builds method calls and reply
 * envelopes from such values. Writers append to one growing buffer; readers walk the input with a
 * shared position that each step moves past what it consumed. Padding depends on the offset from
 * the start of the whole message, so both sides must count from the same first byte. The top-level
 * decoders demand that the position ends exactly at the end of the input, and malformed input is
 * reported as CodecError.
 */
#include "channels/standardcodec.h"

#include <QStringList>

#include <cstring>
#include <limits>

namespace corvane {

namespace {

// These numbers go over the wire as the first byte of each value, so changing one breaks the
// exchange with the other side. tLargeInt is only read, never written.
enum Tag : quint8 {
    tNull = 0,
    tTrue = 1,
    tFalse = 2,
    tInt32 = 3,
    tInt64 = 4,
    tLargeInt = 5,
    tFloat64 = 6,
    tString = 7,
    tUint8List = 8,
    tInt32List = 9,
    tInt64List = 10,
    tFloat64List = 11,
    tList = 12,
    tMap = 13,
    tFloat32List = 14,
};

// Copies the bytes as they lie in memory, in the byte order of this machine; readRaw does the same
// in reverse.
template<class T>
void writeRaw(QByteArray &out, T v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// Small sizes take one byte, and 254 and 255 are markers for a longer form. So 253 is the single
// byte 253, 254 is the marker 254 and two bytes, and 65536 is the marker 255 and four bytes.
void writeSize(QByteArray &out, qsizetype size)
{
    if (size < 254) {
        out.append(static_cast<char>(size));
    } else if (size <= 0xffff) {
        out.append(static_cast<char>(254));
        writeRaw<quint16>(out, static_cast<quint16>(size));
    } else {
        out.append(static_cast<char>(255));
        writeRaw<quint32>(out, static_cast<quint32>(size));
    }
}

// Multi-byte elements are aligned to their size, counted from the start of the message.
void align(QByteArray &out, int alignment)
{
    // For example, a double in a success envelope: the kind byte and the tag make the size 2, so 6
    // zero bytes follow and the number starts at offset 8.
    const qsizetype mod = out.size() % alignment;
    if (mod != 0)
        out.append(QByteArray(alignment - mod, '\0'));
}

// Has to run before each access to the input. It compares with the bytes left instead of adding
// pos and count, so a huge count cannot overflow the sum.
void need(const QByteArray &in, qsizetype pos, qsizetype count)
{
    if (count < 0 || pos > in.size() || in.size() - pos < count)
        throw CodecError("message ended early");
}

template<class T>
T readRaw(const QByteArray &in, qsizetype &pos)
{
    need(in, pos, sizeof(T));
    T v;
    // Copied rather than read through a cast pointer, because the buffer's address need not be
    // aligned for T.
    std::memcpy(&v, in.constData() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}

qsizetype readSize(const QByteArray &in, qsizetype &pos)
{
    const quint8 first = readRaw<quint8>(in, pos);
    if (first < 254)
        return first;
    if (first == 254)
        return readRaw<quint16>(in, pos);
    return readRaw<quint32>(in, pos);
}

// Mirrors align and must be called at the same points of the format. The skipped bytes are not
// checked for zero, but they must be there.
void skipAlign(const QByteArray &in, qsizetype &pos, int alignment)
{
    const qsizetype mod = pos % alignment;
    if (mod != 0) {
        need(in, pos, alignment - mod);
        pos += alignment - mod;
    }
}

// The size counts elements, not bytes, and the padding comes after it. Three int32 values alone in
// a message give the tag at 0, the size 3 at 1, two zero bytes, and the first element at offset 4.
// An empty list is padded too, and readTypedList expects that.
template<class T>
void writeTypedList(QByteArray &out, Tag tag, const QList<T> &list)
{
    out.append(static_cast<char>(tag));
    writeSize(out, list.size());
    align(out, sizeof(T));
    for (T v : list)
        writeRaw<T>(out, v);
}

template<class T>
QList<T> readTypedList(const QByteArray &in, qsizetype &pos)
{
    const qsizetype n = readSize(in, pos);
    skipAlign(in, pos, sizeof(T));
    // Checked before reserving, so a false count in a short message fails here and does not cause
    // a large allocation.
    need(in, pos, n * static_cast<qsizetype>(sizeof(T)));
    QList<T> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        list.append(readRaw<T>(in, pos));
    return list;
}

// Picks the width by value, not by the source type: 2147483647 is written as int32, 2147483648 as
// int64. A qint64 holding 5 therefore comes back as an int.
void writeInteger(QByteArray &out, qint64 v)
{
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
        out.append(static_cast<char>(tInt32));
        writeRaw<qint32>(out, static_cast<qint32>(v));
    } else {
        out.append(static_cast<char>(tInt64));
        writeRaw<qint64>(out, v);
    }
}

void writeString(QByteArray &out, const QString &s)
{
    // The size written is that of the UTF-8 bytes, which may exceed the number of characters: "é"
    // counts as 2.
    const QByteArray utf8 = s.toUtf8();
    out.append(static_cast<char>(tString));
    writeSize(out, utf8.size());
    out.append(utf8);
}

} // namespace

// Appends one value and calls itself for the items of lists and maps. An unsupported type throws,
// possibly with part of the value already in out; the callers here build in a local buffer that is
// then dropped.
void StandardMessageCodec::writeValue(QByteArray &out, const QVariant &value)
{
    // Only an invalid variant or a nullptr becomes null. A null QString is still a valid variant
    // and goes out as an empty string.
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
        out.append(static_cast<char>(tNull));
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        out.append(static_cast<char>(value.toBool() ? tTrue : tFalse));
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeInteger(out, value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // The format has no unsigned type, so values above the qint64 maximum are refused rather
        // than wrapped to negative ones. 4294967295 still fits and is written as int64.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            throw CodecError("unsigned integer too large for the standard codec");
        writeInteger(out, static_cast<qint64>(u));
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // A float is widened to double here; only a QList<float> keeps the 32-bit form.
        out.append(static_cast<char>(tFloat64));
        align(out, 8);
        writeRaw<double>(out, value.toDouble());
        return;
    case QMetaType::QString:
        writeString(out, value.toString());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        out.append(static_cast<char>(tUint8List));
        writeSize(out, bytes.size());
        out.append(bytes);
        return;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // toList also converts a QStringList, so its strings are written as ordinary list items
        // and come back as a QVariantList.
        const QVariantList list = value.toList();
        out.append(static_cast<char>(tList));
        writeSize(out, list.size());
        for (const QVariant &item : list)
            writeValue(out, item);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(static_cast<char>(tMap));
        writeSize(out, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeString(out, it.key());
            writeValue(out, it.value());
        }
        return;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        out.append(static_cast<char>(tMap));
        writeSize(out, hash.size());
        // A hash has no fixed order, so equal hashes may give different bytes; a QVariantMap is
        // written sorted by key.
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            writeString(out, it.key());
            writeValue(out, it.value());
        }
        return;
    }
    default:
        break;
    }
    // These list types have no built-in QMetaType id to switch on, so they are compared by meta
    // type.
    if (value.metaType() == QMetaType::fromType<QList<qint32>>()) {
        writeTypedList(out, tInt32List, value.value<QList<qint32>>());
    } else if (value.metaType() == QMetaType::fromType<QList<qint64>>()) {
        writeTypedList(out, tInt64List, value.value<QList<qint64>>());
    } else if (value.metaType() == QMetaType::fromType<QList<double>>()) {
        writeTypedList(out, tFloat64List, value.value<QList<double>>());
    } else if (value.metaType() == QMetaType::fromType<QList<float>>()) {
        writeTypedList(out, tFloat32List, value.value<QList<float>>());
    } else if (value.metaType() == QMetaType::fromType<std::nullptr_t>()) {
        out.append(static_cast<char>(tNull));
    } else {
        throw CodecError(std::string("value of type ") + value.metaType().name()
                         + " cannot be sent through the standard codec");
    }
}

// Reads the value at pos and leaves pos just behind it, so that several values can be read in a
// row. After a CodecError pos may stand in the middle of a value.
QVariant StandardMessageCodec::readValue(const QByteArray &in, qsizetype &pos)
{
    const quint8 tag = readRaw<quint8>(in, pos);
    switch (tag) {
    case tNull:
        return {};
    case tTrue:
        return true;
    case tFalse:
        return false;
    case tInt32:
        return readRaw<qint32>(in, pos);
    case tInt64:
        return QVariant::fromValue<qint64>(readRaw<qint64>(in, pos));
    case tFloat64:
        skipAlign(in, pos, 8);
        return readRaw<double>(in, pos);
    // A large integer travels as text and is returned as a QString, not as a number.
    case tLargeInt:
    case tString: {
        const qsizetype n = readSize(in, pos);
        need(in, pos, n);
        const QString s = QString::fromUtf8(in.constData() + pos, n);
        pos += n;
        return s;
    }
    case tUint8List: {
        const qsizetype n = readSize(in, pos);
        need(in, pos, n);
        const QByteArray bytes = in.mid(pos, n);
        pos += n;
        return bytes;
    }
    case tInt32List:
        return QVariant::fromValue(readTypedList<qint32>(in, pos));
    case tInt64List:
        return QVariant::fromValue(readTypedList<qint64>(in, pos));
    case tFloat64List:
        return QVariant::fromValue(readTypedList<double>(in, pos));
    case tFloat32List:
        return QVariant::fromValue(readTypedList<float>(in, pos));
    case tList: {
        const qsizetype n = readSize(in, pos);
        need(in, pos, n); // every element takes at least one byte
        QVariantList list;
        list.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            list.append(readValue(in, pos));
        return list;
    }
    case tMap: {
        const qsizetype n = readSize(in, pos);
        // Each entry has a key and a value of at least one byte each, so n entries need at least 2
        // * n bytes.
        need(in, pos, n * 2);
        QVariantMap map;
        for (qsizetype i = 0; i < n; ++i) {
            // The key is read in a statement of its own because the evaluation order of function
            // arguments is not fixed. Keys are turned into strings, and if two come out equal the
            // later entry replaces the earlier one.
            const QVariant key = readValue(in, pos);
            map.insert(key.toString(), readValue(in, pos));
        }
        return map;
    }
    default:
        throw CodecError("unknown type tag " + std::to_string(tag));
    }
}

QByteArray StandardMessageCodec::encode(const QVariant &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QVariant StandardMessageCodec::decode(const QByteArray &bytes)
{
    // No bytes at all are read as null, although encode writes null as a single tag byte.
    if (bytes.isEmpty())
        return {};
    qsizetype pos = 0;
    QVariant v = readValue(bytes, pos);
    if (pos != bytes.size())
        throw CodecError("trailing bytes after a message");
    return v;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QByteArray out;
    // Method and arguments follow each other in one buffer: "go" with null arguments is 7, 2, 'g',
    // 'o', 0.
    writeString(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &bytes)
{
    qsizetype pos = 0;
    // Empty input already fails here, as there is no tag to read. The arguments must be present as
    // well, at least as a null.
    const QVariant method = StandardMessageCodec::readValue(bytes, pos);
    if (method.metaType().id() != QMetaType::QString)
        throw CodecError("method call without a method name");
    QVariant args = StandardMessageCodec::readValue(bytes, pos);
    if (pos != bytes.size())
        throw CodecError("trailing bytes after a method call");
    return MethodCall{method.toString(), args};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant &value)
{
    // The kind byte counts for the alignment, so the value has to be written into this buffer;
    // encoding it separately and appending it would misplace the padding.
    QByteArray out(1, '\0');
    StandardMessageCodec::writeValue(out, value);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString &code, const std::optional<QString> &message,
                                                    const QVariant &details)
{
    QByteArray out(1, '\1');
    writeString(out, code);
    // A missing message still takes its place as a null, since the reader tells the parts apart by
    // position alone.
    StandardMessageCodec::writeValue(out, message ? QVariant(*message) : QVariant());
    StandardMessageCodec::writeValue(out, details);
    return out;
}

MethodEnvelope StandardMethodCodec::decodeEnvelope(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw CodecError("empty envelope");
    // Starts behind the kind byte but still counts from the start of the envelope, as the writers
    // did when they padded.
    qsizetype pos = 1;
    MethodEnvelope env;
    const quint8 kind = static_cast<quint8>(bytes.at(0));
    if (kind == 0) {
        env.value = StandardMessageCodec::readValue(bytes, pos);
    } else if (kind == 1) {
        env.isError = true;
        const QVariant code = StandardMessageCodec::readValue(bytes, pos);
        const QVariant message = StandardMessageCodec::readValue(bytes, pos);
        env.errorDetails = StandardMessageCodec::readValue(bytes, pos);
        if (code.metaType().id() != QMetaType::QString)
            throw CodecError("error envelope without a code");
        env.errorCode = code.toString();
        // A null message leaves errorMessage unset, so it stays distinct from an empty text.
        if (message.isValid())
            env.errorMessage = message.toString();
        // Some senders add a stack trace after the details; it is not needed here.
        if (pos < bytes.size())
            StandardMessageCodec::readValue(bytes, pos);
    } else {
        throw CodecError("unknown envelope kind");
    }
    // Holds for both kinds: a success envelope ends after its value, an error envelope after the
    // details or the one extra value.
    if (pos != bytes.size())
        throw CodecError("trailing bytes after an envelope");
    return env;
}

} // namespace corvane
