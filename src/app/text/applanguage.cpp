/*
 * Decides whether texts are Russian: the stored text becomes an AppLanguage, AppLanguageScope
 * holds the setting, and the operating system is asked only when that setting is `system`.
 */
#include "app/text/applanguage.h"

#include "app/text/applanguagescope.h"

#include <QLocale>

namespace corvane {

AppLanguage appLanguageFromStored(const std::optional<QString> &stored)
{
    // The match is exact: "EN" or "ru-RU" falls through to `system`, as does an empty optional,
    // which equals no string.
    if (stored == u"en")
        return AppLanguage::english;
    if (stored == u"ru")
        return AppLanguage::russian;
    return AppLanguage::system;
}

bool appUseRu()
{
    const AppLanguage language = AppLanguageScope::instance().current();
    if (language != AppLanguage::system)
        return language == AppLanguage::russian;
    return appUseRu(language, systemPreferredLocales());
}

bool appUseRu(AppLanguage language, const QStringList &preferredLocales)
{
    switch (language) {
    case AppLanguage::russian:
        return true;
    case AppLanguage::english:
        return false;
    case AppLanguage::system:
        break;
    }
    // QLocale maps deprecated language subtags to their current ones while parsing.
    for (const QString &name : preferredLocales) {
        // Region and position do not matter: { "en-US", "ru-RU" } gives Russian.
        if (QLocale(name).language() == QLocale::Russian)
            return true;
    }
    return false;
}

QStringList systemPreferredLocales()
{
    return QLocale::system().uiLanguages();
}

} // namespace corvane
