/*
 * Checks the binary codec behind channel messages, in which a value is a one-byte tag followed by
 * its data. Encoding and then decoding would miss a mistake made the same way on both sides, so
 * one test also compares the output with fixed bytes. Malformed input and a type with no encoding
 * must raise CodecError. The last test wraps the same value format in method calls and in success
 * and error envelopes.
 */
#include "channels/standardcodec.h"

#include <QPoint>
#include <QStringList>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// QVariant compares numbers across types; typed lists and maps need a deeper look.
void expectSame(const QVariant &a, const QVariant &b, const std::string &where)
{
    // Both list types are compared through toList(), so a string list equals a variant list with
    // the same elements.
    if (a.metaType() == QMetaType::fromType<QVariantList>() || a.metaType() == QMetaType::fromType<QStringList>()) {
        const QVariantList la = a.toList(), lb = b.toList();
        // Equal sizes keep lb[i] in range below. A failed ASSERT leaves just the current call, so
        // an outer level still goes on to its next element.
        ASSERT_EQ(la.size(), lb.size()) << where;
        for (qsizetype i = 0; i < la.size(); ++i)
            expectSame(la[i], lb[i], where + "[" + std::to_string(i) + "]");
        return;
    }
    if (a.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // Map keys come back sorted, so the order of insertion plays no part.
        ASSERT_EQ(ma.keys(), mb.keys()) << where;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            expectSame(it.value(), mb.value(it.key()), where + "." + it.key().toStdString());
        return;
    }
    // The type names are printed because numbers of different types can compare equal, and the
    // values alone may not explain a failure.
    EXPECT_EQ(a, b) << where << " type " << a.metaType().name() << " vs " << b.metaType().name();
}

} // namespace

TEST(StandardCodec, RoundTripsEveryValueKind)
{
    // 300 Latin letters take one byte each in UTF-8 and the four Cyrillic ones two, 308 bytes in
    // all, so a length counted in characters would be wrong.
    const QString longText = QString(300, QLatin1Char('x')) + QStringLiteral("ключ");
    QVariantMap nested{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QVariantList{3.5, QVariant()}}},
                       {QStringLiteral("map"), QVariantMap{{QStringLiteral("deep"), QVariantMap{{QStringLiteral("x"), false}}}}},
                       {QStringLiteral("empty"), QVariantMap{}}};
    const QVariant values[] = {
        QVariant(),
        true,
        false,
        0,
        -1,
        std::numeric_limits<qint32>::max(),
        std::numeric_limits<qint32>::min(),
        QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max()),
        QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min()),
        QVariant::fromValue<qint64>(1LL << 40),
        0.0,
        -1.25,
        std::numeric_limits<double>::infinity(),
        QString(),
        QStringLiteral("hello"),
        QStringLiteral("Привет, 世界 🌍"),
        longText,
        QString(70000, QLatin1Char('y')),
        QByteArray(),
        QByteArray("\x00\x01\xff", 3),
        QVariant::fromValue(QList<qint32>{1, -2, 3}),
        QVariant::fromValue(QList<qint64>{1LL << 50, -1}),
        QVariant::fromValue(QList<double>{0.5, -2.0}),
        QVariant::fromValue(QList<float>{1.5f}),
        QVariantList{},
        QVariantList{QVariant(), true, 7, QStringLiteral("s"), QByteArray("b")},
        nested,
    };
    int i = 0;
    for (const QVariant &v : values) {
        const QByteArray bytes = StandardMessageCodec::encode(v);
        // The decoded value goes first, so its type decides whether the list or the map branch is
        // taken.
        expectSame(StandardMessageCodec::decode(bytes), v, "value #" + std::to_string(i++));
    }
}

TEST(StandardCodec, NaNSurvives)
{
    const QVariant back = StandardMessageCodec::decode(StandardMessageCodec::encode(std::nan("")));
    // NaN is not equal to itself, so it cannot go through the equality check used for the table
    // above.
    EXPECT_TRUE(std::isnan(back.toDouble()));
}

TEST(StandardCodec, WritesTheStandardByteLayout)
{
    struct Case
    {
        QVariant value;
        QByteArray bytes;
    };
    // Numbers are little-endian: 1 becomes tag 03 and 01000000. A length of 254 no longer fits the
    // one-byte form and is written as fe, then fe00. Doubles start at a multiple of 8 from the
    // start of the message, so 1.0 has seven zero bytes after its tag. The int32 list has two
    // after its tag and count, which brings its data to offset 4.
    const Case cases[] = {
        {QVariant(), hex("00")},
        {true, hex("01")},
        {false, hex("02")},
        {1, hex("0301000000")},
        {QVariant::fromValue<qint64>(1LL << 32), hex("040000000001000000")},
        {1.0, hex("06" "00000000000000" "000000000000f03f")},
        {QStringLiteral("hi"), hex("07026869")},
        {QString(254, QLatin1Char('a')), hex("07fefe00") + QByteArray(254, 'a')},
        {QByteArray("\x01\x02", 2), hex("08020102")},
        {QVariant::fromValue(QList<qint32>{1}), hex("0901000001000000")},
        {QVariantList{1, QStringLiteral("a")}, hex("0c02030100000007016" "1")},
        {QVariantMap{{QStringLiteral("k"), true}}, hex("0d0107016b01")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(), c.bytes.toHex()) << c.value.typeName();
}

TEST(StandardCodec, RejectsMalformedBytes)
{
    // Two rows state a length the data does not back up: 0705 promises five bytes and three
    // follow, and ff00000010 declares 268435456 elements with none present.
    const QByteArray bad[] = {
        hex("03010000"),         // int32 cut short
        hex("0705616263"),       // string longer than the bytes
        hex("0c02"),             // list of two with no elements
        hex("0d01076b"),         // map key cut short
        hex("63"),               // unknown tag
        hex("0100"),             // trailing byte
        hex("0cff00000010"),     // huge declared size
    };
    for (const QByteArray &bytes : bad)
        EXPECT_THROW(StandardMessageCodec::decode(bytes), CodecError) << bytes.toHex().constData();
}

TEST(StandardCodec, RefusesValuesItCannotCarry)
{
    // QPoint is a valid QVariant but has no tag in this format, so encoding must fail instead of
    // writing a null.
    EXPECT_THROW(StandardMessageCodec::encode(QVariant::fromValue(QPoint(1, 2))), CodecError);
}

TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip)
{
    const MethodCall call{QStringLiteral("resourcesPath"), QVariantMap{{QStringLiteral("a"), 1}}};
    const MethodCall back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(back.method, call.method);
    EXPECT_EQ(back.arguments.toMap(), call.arguments.toMap());

    const MethodEnvelope ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(true));
    EXPECT_FALSE(ok.isError);
    EXPECT_EQ(ok.value, QVariant(true));

    const MethodEnvelope err = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("E1"), QStringLiteral("broken"), QVariantList{1}));
    EXPECT_TRUE(err.isError);
    EXPECT_EQ(err.errorCode, QStringLiteral("E1"));
    EXPECT_EQ(err.errorMessage, QStringLiteral("broken"));
    EXPECT_EQ(err.errorDetails.toList(), QVariantList{1});

    // An absent message is kept apart from an empty one: nullopt comes back as no value, not as an
    // empty string.
    const MethodEnvelope noMessage = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("E2"), std::nullopt, QVariant()));
    EXPECT_FALSE(noMessage.errorMessage.has_value());

    // A leading 2 marks neither success nor error, and a lone number is not a method call,
    // although it decodes well as a value.
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(QByteArray("\x02", 1)), CodecError);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(StandardMessageCodec::encode(5)), CodecError);
}
