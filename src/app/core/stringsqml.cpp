/*
 * Serves the texts of S to QML from one process-wide object. Plain texts are copied into map
 * properties at construction and again on each currentChanged, while texts with parameters are
 * forwarded to S per call and so use the language of that moment.
 */
#include "app/core/stringsqml.h"

#include "app/core/applanguagescope.h"
#include "app/core/stringstable.h"

#include <QJSEngine>

namespace corvane {

// Passing `this` gives the property map the derived type, so QML sees the properties and methods
// declared on StringsQml besides the map keys.
StringsQml::StringsQml()
    : QQmlPropertyMap(this, nullptr)
{
    reload();
    // reload runs before languageChanged, so handlers of that signal read texts already in the new
    // language.
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, [this] {
        reload();
        Q_EMIT languageChanged();
    });
}

StringsQml &StringsQml::instance()
{
    static StringsQml *strings = new StringsQml; // lives as long as the process, like the scope
    return *strings;
}

StringsQml *StringsQml::create(QQmlEngine *, QJSEngine *)
{
    StringsQml *strings = &instance();
    QJSEngine::setObjectOwnership(strings, QJSEngine::CppOwnership);
    return strings;
}

// Inserting under an existing key replaces its value and notifies bindings to it.
void StringsQml::reload()
{
    for (const S::PlainText &text : S::plainTexts())
        insert(QString::fromLatin1(text.name), text.text());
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

QString StringsQml::pingResult(int available, int total) const
{
    return S::pingResult(available, total);
}

QString StringsQml::connectFailed(const QString &detail) const
{
    return S::connectFailed(detail);
}

QString StringsQml::serverReturnedHttp(int code) const
{
    return S::serverReturnedHttp(code);
}

QString StringsQml::trafficRemaining(const QString &amount) const
{
    return S::trafficRemaining(amount);
}

QString StringsQml::logsFilteredOut(int count) const
{
    return S::logsFilteredOut(count);
}

QString StringsQml::coreVersion(const QString &version) const
{
    return S::coreVersion(version);
}

QString StringsQml::appVersion(const QString &version) const
{
    return S::appVersion(version);
}

} // namespace corvane
