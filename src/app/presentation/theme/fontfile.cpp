/*
 * Unpacks WOFF fonts into plain sfnt files, gives a font a new family name and reads the family
 * name back. fromWoff() and tablesOf() turn a file into a list of tables, and assemble() writes
 * such a list out with a fresh directory. withFamily() takes weight and slope from the OS/2 table,
 * replaces the naming records and keeps the other tables' bytes. Numbers are big-endian, and
 * offsets from the file are checked with fits() before they are used; data that fails a check
 * gives no result.
 */
#include "app/presentation/theme/fontfile.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <tuple>

namespace corvane {

namespace {

// Bounds for data that claims to be a font: no file of ours is near them.
constexpr qint64 maxFontBytes = 32 * 1024 * 1024;
constexpr int maxTables = 256;
constexpr int maxNames = 4096;

// Does not check bounds: the caller must know that two bytes exist at this position. The same
// holds for u32 and its four bytes.
quint16 u16(const QByteArray &data, qint64 at)
{
    return qFromBigEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qint64 at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

bool fits(const QByteArray &data, qint64 offset, qint64 length)
{
    // Compares with the space left instead of adding offset and length, so no sum can overflow. Of
    // 100 bytes, offset 90 with length 10 fits and with length 11 does not.
    return offset >= 0 && length >= 0 && offset <= data.size() && length <= data.size() - offset;
}

quint32 checksum(const QByteArray &table)
{
    // Adds the table up as 32-bit words, wrapping on overflow, with the last word filled up with
    // zeros. The six bytes 00 00 00 01 00 02 give 1 + 0x00020000 = 0x00020001.
    quint32 sum = 0;
    const qint64 whole = table.size() / 4 * 4;
    for (qint64 i = 0; i < whole; i += 4)
        sum += u32(table, i);
    if (whole < table.size()) {
        char last[4] = { 0, 0, 0, 0 };
        std::copy(table.constData() + whole, table.constData() + table.size(), last);
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

struct Table
{
    quint32 tag;
    QByteArray data;
};

constexpr quint32 tagOf(const char (&name)[5])
{
    // Each character goes through quint8 first, since a negative char would spread its sign over
    // the higher bytes.
    return (quint32(quint8(name[0])) << 24) | (quint32(quint8(name[1])) << 16) | (quint32(quint8(name[2])) << 8)
        | quint32(quint8(name[3]));
}

// An sfnt file from its flavour and tables, with the directory sorted by tag as readers expect.
QByteArray assemble(quint32 flavor, QList<Table> tables)
{
    std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
    const int n = int(tables.size());
    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. Ten tables give power 8 and selector 3, so 128, 3 and 32 are written below.
    int power = 1;
    int selector = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++selector;
    }
    QByteArray out;
    put32(out, flavor);
    put16(out, quint16(n));
    put16(out, quint16(power * 16));
    put16(out, quint16(selector));
    put16(out, quint16(n * 16 - power * 16));
    // Table data starts behind the 12-byte header and one 16-byte record per table: at 172 for ten
    // tables.
    qint64 offset = 12 + 16 * qint64(n);
    for (const Table &table : tables) {
        put32(out, table.tag);
        put32(out, checksum(table.data));
        put32(out, quint32(offset));
        put32(out, quint32(table.data.size()));
        // Must advance by exactly what the second loop writes. A table of 5 bytes is listed with
        // length 5, takes 8 here and gets 3 zero bytes there.
        offset += (table.data.size() + 3) / 4 * 4;
    }
    for (const Table &table : tables) {
        out.append(table.data);
        out.append(QByteArray((4 - table.data.size() % 4) % 4, '\0'));
    }
    return out;
}

// The tables of an sfnt file, or nothing when its directory does not hold together.
std::optional<QList<Table>> tablesOf(const QByteArray &sfnt)
{
    if (sfnt.size() < 12 || sfnt.size() > maxFontBytes)
        return std::nullopt;
    const int n = u16(sfnt, 4);
    if (n == 0 || n > maxTables || !fits(sfnt, 12, 16 * qint64(n)))
        return std::nullopt;
    QList<Table> tables;
    for (int i = 0; i < n; ++i) {
        const qint64 record = 12 + 16 * qint64(i);
        const qint64 offset = u32(sfnt, record + 8);
        const qint64 length = u32(sfnt, record + 12);
        if (!fits(sfnt, offset, length))
            return std::nullopt;
        tables.append(Table { u32(sfnt, record), sfnt.mid(offset, length) });
    }
    return tables;
}

struct NameRecord
{
    quint16 platform;
    quint16 encoding;
    quint16 language;
    quint16 nameId;
    QString text;
    QByteArray raw; // kept as it was when the text is not one we can re-encode
};

bool isUnicode(const NameRecord &r)
{
    return r.platform == 0 || r.platform == 3;
}

bool isMacRoman(const NameRecord &r)
{
    return r.platform == 1 && r.encoding == 0;
}

std::optional<QList<NameRecord>> namesOf(const QByteArray &table)
{
    if (table.size() < 6)
        return std::nullopt;
    const int count = u16(table, 2);
    const qint64 storage = u16(table, 4);
    if (count > maxNames || !fits(table, 6, 12 * qint64(count)))
        return std::nullopt;
    QList<NameRecord> names;
    for (int i = 0; i < count; ++i) {
        const qint64 at = 6 + 12 * qint64(i);
        NameRecord r { u16(table, at), u16(table, at + 2), u16(table, at + 4), u16(table, at + 6), {}, {} };
        const qint64 length = u16(table, at + 8);
        // A record's offset counts from the storage area, not from the table's start: storage 30
        // and offset 8 mean byte 38.
        const qint64 offset = storage + u16(table, at + 10);
        if (!fits(table, offset, length))
            return std::nullopt;
        r.raw = table.mid(offset, length);
        if (isUnicode(r)) {
            QString text;
            // Takes two bytes per UTF-16 unit, so surrogate pairs pass through as two units and an
            // odd last byte is left out of the text.
            for (qint64 k = 0; k + 1 < r.raw.size(); k += 2)
                text.append(QChar(u16(r.raw, k)));
            r.text = text;
        } else if (isMacRoman(r)) {
            // Read byte for byte, so that writing it back gives the same bytes.
            r.text = QString::fromLatin1(r.raw);
        }
        names.append(r);
    }
    return names;
}

QString familyIn(const QList<NameRecord> &names)
{
    // Name 16 goes first because name 1 may carry the weight, as in "Foo Light" for the family
    // "Foo". Within one id the US English Windows record wins, otherwise the first one with text.
    for (const quint16 id : { quint16(16), quint16(1) }) {
        QString fallback;
        for (const NameRecord &r : names) {
            if (r.nameId != id || r.text.isEmpty())
                continue;
            if (r.platform == 3 && r.language == 0x409)
                return r.text;
            if (fallback.isEmpty())
                fallback = r.text;
        }
        if (!fallback.isEmpty())
            return fallback;
    }
    return {};
}

QByteArray encoded(const NameRecord &r)
{
    if (isUnicode(r)) {
        QByteArray out;
        for (const QChar c : r.text)
            put16(out, c.unicode());
        return out;
    }
    if (isMacRoman(r))
        return r.text.toLatin1();
    return r.raw;
}

} // namespace

std::optional<QByteArray> FontFile::fromWoff(const QByteArray &woff)
{
    if (woff.size() < 44 || woff.size() > maxFontBytes || u32(woff, 0) != tagOf("wOFF"))
        return std::nullopt;
    const quint32 flavor = u32(woff, 4);
    const int n = u16(woff, 12);
    const qint64 total = u32(woff, 16);
    if (n == 0 || n > maxTables || total > maxFontBytes || !fits(woff, 44, 20 * qint64(n)))
        return std::nullopt;
    QList<Table> tables;
    qint64 unpacked = 0;
    for (int i = 0; i < n; ++i) {
        const qint64 entry = 44 + 20 * qint64(i);
        const qint64 offset = u32(woff, entry + 4);
        const qint64 packedLength = u32(woff, entry + 8);
        const qint64 length = u32(woff, entry + 12);
        unpacked += length;
        // The declared lengths are added up before unpacking, so the limit holds for all tables
        // together: of two tables of 20 MiB, the second is refused. A packed length above the
        // unpacked one is refused too.
        if (!fits(woff, offset, packedLength) || packedLength > length || unpacked > maxFontBytes)
            return std::nullopt;
        QByteArray data = woff.mid(offset, packedLength);
        // Equal lengths mean that the table was stored uncompressed, and its bytes are used as
        // they are.
        if (packedLength < length) {
            // qUncompress wants the expected size in front of the zlib stream.
            QByteArray framed;
            put32(framed, quint32(length));
            framed.append(data);
            data = qUncompress(framed);
            if (data.size() != length)
                return std::nullopt;
        }
        tables.append(Table { u32(woff, entry), data });
    }
    return assemble(flavor, tables);
}

std::optional<QByteArray> FontFile::withFamily(const QByteArray &sfnt, const QString &family)
{
    std::optional<QList<Table>> tables = tablesOf(sfnt);
    if (!tables || family.isEmpty())
        return std::nullopt;
    const auto name
        = std::find_if(tables->begin(), tables->end(), [](const Table &t) { return t.tag == tagOf("name"); });
    const auto os2
        = std::find_if(tables->begin(), tables->end(), [](const Table &t) { return t.tag == tagOf("OS/2"); });
    // 64 bytes are needed because the style flags are read from bytes 62 and 63 below.
    if (name == tables->end() || os2 == tables->end() || os2->data.size() < 64)
        return std::nullopt;
    std::optional<QList<NameRecord>> names = namesOf(name->data);
    if (!names)
        return std::nullopt;

    // Rounds to the nearest hundred and clamps, so that the index below stays within 0 to 8: 349
    // gives 300, 350 gives 400, 0 gives 100 and 1000 gives 900.
    const int weight = std::clamp((u16(os2->data, 4) + 50) / 100 * 100, 100, 900);
    const bool italic = (u16(os2->data, 62) & 1) != 0;
    static const char *const weightNames[]
        = { "Thin", "ExtraLight", "Light", "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black" };
    const QString weightName = QString::fromLatin1(weightNames[weight / 100 - 1]);
    QString style = weightName;
    // Weight 400 becomes plain "Italic" instead of "Regular Italic"; weight 700 becomes "Bold
    // Italic".
    if (italic)
        style = weight == 400 ? QStringLiteral("Italic") : style + QStringLiteral(" Italic");
    // The legacy pair (names 1 and 2) knows only regular, bold and their italics; other weights
    // carry their weight in the family.
    const bool ribbi = weight == 400 || weight == 700;
    // For family "Foo" at weight 300, names 1 and 2 become "Foo Light" and "Regular", while 16 and
    // 17 become "Foo" and "Light".
    const QString legacyFamily = ribbi ? family : family + QLatin1Char(' ') + weightName;
    QString legacyStyle = weight == 700 ? QStringLiteral("Bold") : QStringLiteral("Regular");
    if (italic)
        legacyStyle = weight == 700 ? QStringLiteral("Bold Italic") : QStringLiteral("Italic");
    // PostScript names may not contain spaces: "Foo Sans" in bold italic gives
    // "FooSans-BoldItalic".
    QString postScript = family + QLatin1Char('-') + style;
    postScript.remove(u' ');

    // Every name that says which font this is gets written anew; the rest (copyright, licence,
    // designer) stays.
    const QList<quint16> naming = { 1, 2, 3, 4, 6, 16, 17, 18, 21, 22 };
    QList<NameRecord> kept;
    for (const NameRecord &r : *names) {
        // Language tags of a format 1 table are not carried over, nor the names that use them.
        if (r.language < 0x8000 && !naming.contains(r.nameId))
            kept.append(r);
    }
    const auto add = [&kept](quint16 id, const QString &text) {
        // Platform 3, encoding 1 and language 0x409 are Windows, Unicode and US English, the
        // record that familyIn() prefers.
        kept.append(NameRecord { 3, 1, 0x409, id, text, {} });
    };
    add(1, legacyFamily);
    add(2, legacyStyle);
    add(3, postScript);
    add(4, family + QLatin1Char(' ') + style);
    add(6, postScript);
    add(16, family);
    add(17, style);
    // The name table's format asks for records in this order, and the added ones stand at the end
    // until now.
    std::sort(kept.begin(), kept.end(), [](const NameRecord &a, const NameRecord &b) {
        return std::tie(a.platform, a.encoding, a.language, a.nameId)
            < std::tie(b.platform, b.encoding, b.language, b.nameId);
    });

    QByteArray storage;
    QByteArray table;
    put16(table, 0);
    put16(table, quint16(kept.size()));
    // Where the storage begins: behind the 6-byte header and the 12-byte records, so at 126 for
    // ten records.
    put16(table, quint16(6 + 12 * kept.size()));
    for (const NameRecord &r : kept) {
        const QByteArray bytes = encoded(r);
        // Offsets and lengths are 16-bit fields, so a larger storage would be cut off silently
        // when written.
        if (storage.size() + bytes.size() > 0xFFFF)
            return std::nullopt;
        put16(table, r.platform);
        put16(table, r.encoding);
        put16(table, r.language);
        put16(table, r.nameId);
        put16(table, quint16(bytes.size()));
        // The storage size before appending is this text's offset, so the append has to come after
        // it.
        put16(table, quint16(storage.size()));
        storage.append(bytes);
    }
    table.append(storage);
    // The iterator points into the list, so this replaces the table in place; assemble() then
    // works out the new offsets and checksums.
    name->data = table;
    return assemble(u32(sfnt, 0), *tables);
}

QString FontFile::familyOf(const QByteArray &sfnt)
{
    const std::optional<QList<Table>> tables = tablesOf(sfnt);
    if (!tables)
        return {};
    for (const Table &t : *tables) {
        if (t.tag != tagOf("name"))
            continue;
        const std::optional<QList<NameRecord>> names = namesOf(t.data);
        // The first name table decides: when it cannot be read, the result is empty and no further
        // table is tried.
        return names ? familyIn(*names) : QString();
    }
    return {};
}

} // namespace corvane
