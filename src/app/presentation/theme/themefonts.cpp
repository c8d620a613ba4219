#include "app/presentation/theme/themefonts.h"

#include "app/presentation/theme/fontfile.h"
#include "base/logservice.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace corvane {

namespace {

struct Loaded
{
    bool done = false;
    QString sans;
    QString brand;
    QStringList scripts;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

// The @fontsource files are static instances cut from variable fonts; a weight other than
// regular and bold calls itself "Montserrat Medium" and the like. So a file belongs to a family
// when its first name begins with it.
bool isFamily(const QString &reported, QStringView wanted)
{
    QString flat = reported;
    flat.remove(u' ');
    return flat.startsWith(wanted, Qt::CaseInsensitive);
}

// The family a bundled file is registered under: the plain family for the latin files, and one
// family per other script ("Montserrat Cyrillic"), which the plain family falls back to glyph by
// glyph. Each weight of each script thus keeps a place of its own in the font database.
QString registeredFamily(const QString &family, const QString &file)
{
    // File names are "<family>-<script>-<weight>-<style>.woff".
    const QStringList parts = file.split(u'-');
    const QString script = parts.size() >= 4 ? parts.at(parts.size() - 3) : QString();
    if (script.isEmpty() || script == u"latin")
        return family;
    return family + QLatin1Char(' ') + script.at(0).toUpper() + script.mid(1);
}

} // namespace

void AppFonts::load()
{
    Loaded &state = loaded();
    if (state.done)
        return;
    state.done = true;

    const QDir dir(QStringLiteral(":/corvane/fonts"));
    for (const QString &file : dir.entryList({QStringLiteral("*.woff")}, QDir::Files, QDir::Name)) {
        QFile in(dir.filePath(file));
        std::optional<QByteArray> sfnt;
        if (in.open(QIODevice::ReadOnly))
            sfnt = FontFile::fromWoff(in.readAll());
        const QString reported = sfnt ? FontFile::familyOf(*sfnt) : QString();
        QString family;
        if (isFamily(reported, u"Montserrat"))
            family = QStringLiteral("Montserrat");
        else if (isFamily(reported, u"MuseoModerno"))
            family = QStringLiteral("MuseoModerno");
        const QString target = registeredFamily(family, file);
        const std::optional<QByteArray> renamed = family.isEmpty() ? std::nullopt : FontFile::withFamily(*sfnt, target);
        const int id = renamed ? QFontDatabase::addApplicationFontFromData(*renamed) : -1;
        if (id < 0) {
            logger().warning(lc::theme, QStringLiteral("Could not load font file ") + file);
            continue;
        }
        if (target == u"Montserrat")
            state.sans = target;
        else if (target == u"MuseoModerno")
            state.brand = target;
        else if (!state.scripts.contains(target))
            state.scripts.append(target);
    }
    // Text in another script takes its glyphs from that script's files. The brand family has no
    // Cyrillic files of its own; Montserrat's stand in for it.
    if (!state.scripts.isEmpty()) {
        QFont::insertSubstitutions(QStringLiteral("Montserrat"), state.scripts);
        QFont::insertSubstitutions(QStringLiteral("MuseoModerno"), state.scripts);
    }
    if (state.sans.isEmpty())
        logger().warning(lc::theme, QStringLiteral("Montserrat is not bundled; using a system font in its place"));
    if (state.brand.isEmpty())
        logger().warning(lc::theme, QStringLiteral("MuseoModerno is not bundled; using a system font in its place"));
}

QString AppFonts::sans()
{
    const QString &family = loaded().sans;
    return family.isEmpty() ? QStringLiteral("Montserrat") : family;
}

QString AppFonts::brand()
{
    const QString &family = loaded().brand;
    return family.isEmpty() ? QStringLiteral("MuseoModerno") : family;
}

QStringList AppFonts::monospace()
{
    return {QStringLiteral("Menlo"), QStringLiteral("monospace")};
}

QStringList AppFonts::scriptFamilies()
{
    return loaded().scripts;
}

bool AppFonts::sansBundled()
{
    return !loaded().sans.isEmpty();
}

bool AppFonts::brandBundled()
{
    return !loaded().brand.isEmpty();
}

} // namespace corvane
