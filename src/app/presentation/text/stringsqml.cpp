/*
 * Serves the interface texts and the language setting to QML from one object for the whole
 * process. It listens to AppLanguageScope and passes a change on as languageChanged, on which QML
 * reads the texts again.
 */
#include "app/presentation/text/stringsqml.h"

#include "app/text/applanguagescope.h"

#include <QJSEngine>

namespace corvane {

StringsQml::StringsQml()
{
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, &StringsQml::languageChanged);
}

StringsQml &StringsQml::instance()
{
    static StringsQml *strings = new StringsQml; // lives as long as the process, like the scope
    return *strings;
}

StringsQml *StringsQml::create(QQmlEngine *, QJSEngine *)
{
    StringsQml *strings = &instance();
    // The object is shared through instance() and must survive the engine, which would otherwise
    // take ownership of it.
    QJSEngine::setObjectOwnership(strings, QJSEngine::CppOwnership);
    return strings;
}

QString StringsQml::language() const
{
    switch (AppLanguageScope::instance().current()) {
    case AppLanguage::english:
        return QStringLiteral("english");
    case AppLanguage::russian:
        return QStringLiteral("russian");
    case AppLanguage::system:
        break;
    }
    return QStringLiteral("system");
}

bool StringsQml::useRu() const
{
    return appUseRu();
}

} // namespace corvane
