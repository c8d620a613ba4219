#include "app/core/themefonts.h"

#include "app/services/logging/logservice.h"

#include <QDir>
#include <QFont>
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

// The @fontsource files are cut from variable fonts and report the name of the variable font's
// default instance ("Montserrat Thin"), under which all the weights are styles; a file of a
// weight other than regular adds a second name of its own ("Montserrat Thin Medium"). So the
// first name of a file whose name begins with the family is the one to ask for.
bool isFamily(const QString &reported, QStringView wanted)
{
    QString flat = reported;
    flat.remove(u' ');
    return flat.startsWith(wanted, Qt::CaseInsensitive);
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
            logger().warning(lc::theme, QStringLiteral("Could not load font file ") + file);
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            continue;
        if (state.sans.isEmpty() && isFamily(families.first(), u"Montserrat"))
            state.sans = families.first();
        else if (state.brand.isEmpty() && isFamily(families.first(), u"MuseoModerno"))
            state.brand = families.first();
    }
    // Text that names the families plainly finds the loaded files too.
    if (!state.sans.isEmpty() && state.sans != u"Montserrat")
        QFont::insertSubstitution(QStringLiteral("Montserrat"), state.sans);
    if (!state.brand.isEmpty() && state.brand != u"MuseoModerno")
        QFont::insertSubstitution(QStringLiteral("MuseoModerno"), state.brand);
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

bool AppFonts::sansBundled()
{
    return !loaded().sans.isEmpty();
}

bool AppFonts::brandBundled()
{
    return !loaded().brand.isEmpty();
}

} // namespace corvane
