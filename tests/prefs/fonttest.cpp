// The brand fonts in Russian as in English: both script files of every weight are loaded, Russian
// text takes its glyphs from Montserrat's Cyrillic file, and the font files are read safely.
#include "app/presentation/theme/fontfile.h"
#include "app/presentation/theme/themefonts.h"
#include "app/presentation/theme/themetypography.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The spaces and the comma are not Cyrillic letters, so a layout may split this line into runs
// from more than one font file.
const QString russian = QStringLiteral("Нажмите, чтобы подключиться");

// Gives an empty array when the resource can't be opened. Callers notice it by the size or because
// fromWoff() refuses empty data.
QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/corvane/fonts/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lays the text out without drawing it. A glyph run holds glyphs of one font, so text that needs a
// fallback font comes back as several runs, and their raw fonts tell which files were really used.
QList<QGlyphRun> runsOf(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// Size, colours and baseline are fixed, so two images differ only by what the text and the font
// put on them and can be compared whole with ==.
QImage rendered(const QString &text, const QFont &font)
{
    QImage image(520, 40, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QPointF(4, 28), text);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

class BrandFonts : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so load() is called repeatedly in one process. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        AppFonts::load();
        ASSERT_TRUE(AppFonts::sansBundled()) << "Montserrat missing: run scripts/fetch-assets.sh and configure again";
    }
};

struct WeightCase
{
    const char *name;
    QFont::Weight weight;
    const char *file; // Montserrat's Cyrillic file of that weight
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of the
// raw bytes of the struct.
void PrintTo(const WeightCase &c, std::ostream *os)
{
    *os << c.name;
}

class RussianText : public BrandFonts, public ::testing::WithParamInterface<WeightCase>
{
};

// Every glyph of a Russian line comes from Montserrat (its Cyrillic file for the letters), in the
// weight asked for, and the letters are that file's own outlines.
TEST_P(RussianText, TakesEveryGlyphFromTheBrandFont)
{
    QFont font = AppTypography::font(16, GetParam().weight);
    const QList<QGlyphRun> runs = runsOf(russian, font);
    ASSERT_FALSE(runs.isEmpty());
    QStringList families;
    for (const QGlyphRun &run : runs) {
        families.append(run.rawFont().familyName());
        EXPECT_EQ(run.rawFont().weight(), GetParam().weight) << run.rawFont().familyName().toStdString();
    }
    // Spaces and punctuation may come from either file, so both kinds of family pass here. The
    // check after the loop is still needed: a line taken wholly from "Montserrat" would pass the
    // loop.
    for (const QString &family : families)
        EXPECT_TRUE(family == u"Montserrat" || AppFonts::scriptFamilies().contains(family)) << family.toStdString();
    ASSERT_TRUE(families.contains(QStringLiteral("Montserrat Cyrillic"))) << families.join(u',').toStdString();

    // "Ж" as the layout draws it, against the outline in the packaged file.
    const QList<QGlyphRun> letter = runsOf(QStringLiteral("Ж"), font);
    // With one run, first() below is sure to be the letter's own font and glyph.
    ASSERT_EQ(letter.size(), 1);
    const QRawFont used = letter.first().rawFont();
    const std::optional<QByteArray> file = FontFile::fromWoff(resource(QString::fromLatin1(GetParam().file)));
    ASSERT_TRUE(file);
    // Outlines scale with the pixel size, so the packaged font is opened at the size the layout
    // used.
    const QRawFont packaged(*file, used.pixelSize());
    ASSERT_TRUE(packaged.isValid());
    const QList<quint32> glyph = packaged.glyphIndexesForString(QStringLiteral("Ж"));
    ASSERT_EQ(glyph.size(), 1);
    // Index 0 is the glyph for a missing character. Without this check two empty boxes could
    // compare as equal.
    ASSERT_NE(glyph.first(), 0u) << "the file has no Ж";
    // The shapes are compared and not the glyph numbers, which mean something only within their
    // own font.
    EXPECT_EQ(used.pathForGlyph(letter.first().glyphIndexes().first()), packaged.pathForGlyph(glyph.first()));
}

// The last argument names each test after its case. Such names must be unique and free of spaces
// and hyphens.
INSTANTIATE_TEST_SUITE_P(Weights, RussianText,
    ::testing::Values(WeightCase { "Regular", QFont::Normal, "montserrat-cyrillic-400-normal.woff" },
        WeightCase { "Medium", QFont::Medium, "montserrat-cyrillic-500-normal.woff" },
        WeightCase { "SemiBold", QFont::DemiBold, "montserrat-cyrillic-600-normal.woff" },
        WeightCase { "Bold", QFont::Bold, "montserrat-cyrillic-700-normal.woff" }),
    [](const auto &info) { return std::string(info.param.name); });

// Drawn, the Russian line in the brand font is not the line the system's fallback font draws; the
// English line stays in Montserrat's latin file.
TEST_F(BrandFonts, ARussianLineLooksOtherThanInTheFallbackFont)
{
    const QFont brand = AppTypography::font(16, QFont::Medium);
    QFont fallback(QStringLiteral("sans-serif"));
    // Size and weight are made equal, so that a difference between the images comes from the
    // family.
    fallback.setPixelSize(brand.pixelSize());
    fallback.setWeight(QFont::Medium);
    // QFontInfo tells the family that was matched, not the one asked for. If "sans-serif" led to
    // Montserrat, the comparison below would prove nothing.
    ASSERT_NE(QFontInfo(fallback).family(), QStringLiteral("Montserrat"));

    const QImage inBrand = rendered(russian, brand);
    const QImage inFallback = rendered(russian, fallback);
    EXPECT_NE(inBrand, inFallback);
    // An empty text gives the bare background. A brand font that drew nothing would also differ
    // from the fallback, so that is ruled out here.
    EXPECT_NE(inBrand, rendered(QString(), brand)) << "nothing drawn";

    for (const QGlyphRun &run : runsOf(QStringLiteral("Tap to connect"), brand))
        EXPECT_EQ(run.rawFont().familyName(), QStringLiteral("Montserrat"));
}

TEST_F(BrandFonts, TheBrandTitleFallsBackToMontserratForCyrillic)
{
    ASSERT_TRUE(AppFonts::brandBundled());
    QStringList families;
    // The text mixes scripts on purpose: the Latin words should give a run in MuseoModerno and
    // "Жук" one in Montserrat Cyrillic.
    for (const QGlyphRun &run :
        runsOf(QStringLiteral("Corvane VPS Жук"), AppTypography::font(27, QFont::DemiBold, true)))
        families.append(run.rawFont().familyName());
    EXPECT_TRUE(families.contains(QStringLiteral("MuseoModerno"))) << families.join(u',').toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Montserrat Cyrillic"))) << families.join(u',').toStdString();
}

// Each weight's two script files are two fonts of their own.
TEST_F(BrandFonts, BothScriptFilesOfEveryWeightAreKept)
{
    for (const QString &family : { QStringLiteral("Montserrat"), QStringLiteral("Montserrat Cyrillic") }) {
        SCOPED_TRACE(family.toStdString());
        const QStringList styles = QFontDatabase::styles(family);
        for (const char *style : { "Regular", "Medium", "SemiBold", "Bold" })
            EXPECT_TRUE(styles.contains(QString::fromLatin1(style)))
                << style << " in " << styles.join(u',').toStdString();
    }
    EXPECT_TRUE(QFontDatabase::writingSystems(QStringLiteral("Montserrat Cyrillic")).contains(QFontDatabase::Cyrillic));
}

// The files are read with bounds: a damaged file is refused, never read past its end.
TEST(FontFileTest, DamagedWoffFilesAreRefused)
{
    const QByteArray good = resource(QStringLiteral("montserrat-latin-400-normal.woff"));
    ASSERT_GT(good.size(), 1000);
    ASSERT_TRUE(FontFile::fromWoff(good));

    // Returns a copy with four bytes at the offset replaced, in the big-endian order WOFF uses;
    // the good file stays as it is for the next case.
    const auto patched = [&](int at, quint32 value) {
        QByteArray copy = good;
        qToBigEndian(value, copy.data() + at);
        return copy;
    };
    // The first table that is stored packed.
    qsizetype packed = -1;
    // Table entries are 20 bytes each and start at byte 44. A stored size (entry + 8) below the
    // unpacked size (entry + 12) marks a compressed table, whose offset is at entry + 4. If there
    // is none, packed stays -1 and the check below stops the test.
    for (int i = 0; i < qFromBigEndian<quint16>(good.constData() + 12) && packed < 0; ++i) {
        const char *entry = good.constData() + 44 + 20 * i;
        if (qFromBigEndian<quint32>(entry + 8) < qFromBigEndian<quint32>(entry + 12))
            packed = qFromBigEndian<quint32>(entry + 4);
    }
    ASSERT_GE(packed, 0);
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // Each case breaks one thing in the good file. In the overflow case a 32-bit sum would wrap:
    // 0xFFFFFFF0 plus a length of 0x20 is 0x10, which looks like a place inside the file.
    const Case cases[] = {
        { "empty", QByteArray() },
        { "not a WOFF file", QByteArray("OTTO") + good.mid(4) },
        { "cut short", good.left(good.size() / 2) },
        { "directory longer than the file", patched(12, 0xFFFF0000u | qFromBigEndian<quint16>(good.constData() + 12)) },
        { "table past the end", patched(44 + 4, quint32(good.size()) - 4) },
        { "table offset overflows", patched(44 + 4, 0xFFFFFFF0u) },
        { "packed longer than unpacked", patched(44 + 8, qFromBigEndian<quint32>(good.constData() + 44 + 12) + 1) },
        { "unpacked size lies", patched(44 + 12, qFromBigEndian<quint32>(good.constData() + 44 + 12) + 7) },
        { "zlib stream damaged",
            [&] {
                // The two header bytes of the zlib stream are left alone, so the damage is met
                // only while the data is being unpacked.
                QByteArray copy = good;
                for (int i = 0; i < 16; ++i)
                    copy[packed + 2 + i] = char(0xFF);
                return copy;
            }() },
    };
    for (const Case &c : cases)
        EXPECT_FALSE(FontFile::fromWoff(c.data)) << c.name;
}

TEST(FontFileTest, RenamingSetsEveryNameOfTheFamily)
{
    const std::optional<QByteArray> medium
        = FontFile::fromWoff(resource(QStringLiteral("montserrat-cyrillic-500-normal.woff")));
    ASSERT_TRUE(medium);
    // withFamily() is given the unpacked font that fromWoff() returns, not the WOFF bytes.
    const std::optional<QByteArray> renamed = FontFile::withFamily(*medium, QStringLiteral("Brand Test Cyrillic"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(FontFile::familyOf(*renamed), QStringLiteral("Brand Test Cyrillic"));

    // familyOf() and withFamily() could agree on the same mistake, so Qt's own font database has
    // to read the new name too. It returns -1 for data it can't load.
    const int id = QFontDatabase::addApplicationFontFromData(*renamed);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Brand Test Cyrillic")));
    QFont font(QStringLiteral("Brand Test Cyrillic"));
    font.setWeight(QFont::Medium);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Brand Test Cyrillic"));
    // The weight's style name must survive the renaming.
    EXPECT_EQ(QFontInfo(font).styleName(), QStringLiteral("Medium"));
    // The font database is shared by the whole process, so the test font is taken out again.
    QFontDatabase::removeApplicationFont(id);

    EXPECT_FALSE(FontFile::withFamily(QByteArray("not a font"), QStringLiteral("X")));
}

} // namespace
