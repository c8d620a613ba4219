#include "app/text/applanguagescope.h"

namespace corvane {

AppLanguageScope &AppLanguageScope::instance()
{
    static AppLanguageScope *scope = new AppLanguageScope; // the QML strings object follows it to the end
    return *scope;
}

void AppLanguageScope::setCurrent(AppLanguage language)
{
    if (language == current_)
        return;
    current_ = language;
    Q_EMIT currentChanged();
}

} // namespace corvane
