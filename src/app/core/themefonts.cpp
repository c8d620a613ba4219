#include "app/core/themefonts.h"

#include "app/services/logging/logservice.h"

#include <QDir>
#include <QFontDatabase>

namespace corvane {

namespace {

struct Loaded
{
    bool done = false;
    QString sans;
    QString brand;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

// The files of one family may report names that differ in case or spacing
// ("Museo Moderno"), so match loosely and keep the name Qt reports.
bool sameFamily(const QString &reported, QStringView wanted)
{
    QString flat = reported;
    flat.remove(u' ');
    return flat.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

void AppFonts::load()
{
    Loaded &state = loaded();
    if (state.done)
        return;
    state.done = true;

    const QDir dir(QStringLiteral(":/corvane/fonts"));
    for (const QString &file : dir.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.woff"),
                                              QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                             QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            logger().warning(QStringLiteral("[Theme] Could not load font file ") + file);
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (state.sans.isEmpty() && sameFamily(family, u"Montserrat"))
                state.sans = family;
            else if (state.brand.isEmpty() && sameFamily(family, u"MuseoModerno"))
                state.brand = family;
        }
    }
    if (state.sans.isEmpty())
        logger().warning(QStringLiteral("[Theme] Montserrat is not bundled; using a system font in its place"));
    if (state.brand.isEmpty())
        logger().warning(QStringLiteral("[Theme] MuseoModerno is not bundled; using a system font in its place"));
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

bool AppFonts::sansBundled()
{
    return !loaded().sans.isEmpty();
}

bool AppFonts::brandBundled()
{
    return !loaded().brand.isEmpty();
}

} // namespace corvane
