#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The language setting: follow the operating system, or one of the two languages.
enum class AppLanguage { system, english, russian };

// The stored "app_language" text: exactly "en" or "ru"; anything else, and none, is `system`.
AppLanguage appLanguageFromStored(const std::optional<QString> &stored);

// Whether texts are to be Russian, by AppLanguageScope's current setting and, for `system`,
// the whole list of the operating system's preferred locales.
bool appUseRu();

// The rule itself: an explicit choice wins; otherwise Russian when any of the preferred locales
// (BCP 47 or POSIX names) has the language Russian.
bool appUseRu(AppLanguage language, const QStringList &preferredLocales);

// The operating system's preferred locales, most preferred first.
QStringList systemPreferredLocales();

} // namespace corvane
