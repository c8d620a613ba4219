/*
 * Turns a TextId into text: the id is the row index in `entries`, and appUseRu() picks the column
 * at each lookup. fill() then puts the arguments into the pattern that lookup() returned.
 */
#include "app/text/stringstable.h"

#include "app/text/applanguage.h"

#include <array>

namespace corvane {

namespace {

struct Entry
{
    const char *name;
    const char16_t *english;
    const char16_t *russian;
};

// Must expand the two lists in the order TextId does, or an id would read another row. The leading
// u"" makes the plain literals that follow it UTF-16 too.
constexpr Entry entries[] = {
#define CORVANE_TEXT_ENTRY(id, english, russian) { #id, u"" english, u"" russian },
    CORVANE_TEXTS(CORVANE_TEXT_ENTRY) CORVANE_TEXTS_WITH_ARGUMENTS(CORVANE_TEXT_ENTRY)
#undef CORVANE_TEXT_ENTRY
};

// Stores the accessors, not their results, so the language is chosen when `text` is called.
constexpr std::array plainTable {
#define CORVANE_PLAIN_ENTRY(id, english, russian) S::PlainText { #id, &S::id },
    CORVANE_TEXTS(CORVANE_PLAIN_ENTRY)
#undef CORVANE_PLAIN_ENTRY
};

} // namespace

QString S::lookup(TextId id)
{
    const Entry &entry = entries[static_cast<int>(id)];
    return QString::fromUtf16(appUseRu() ? entry.russian : entry.english);
}

QString S::fill(TextId id, const QStringList &arguments)
{
    const QString pattern = lookup(id);
    // The multi-argument arg() replaces every marker in one pass, so an argument that itself
    // holds "%2" stays as it is.
    switch (arguments.size()) {
    case 0:
        return pattern;
    case 1:
        return pattern.arg(arguments[0]);
    case 2:
        return pattern.arg(arguments[0], arguments[1]);
    default:
        // Uses the first three arguments; further ones are ignored.
        return pattern.arg(arguments[0], arguments[1], arguments[2]);
    }
}

std::span<const S::PlainText> S::plainTexts()
{
    return plainTable;
}

const char *S::nameOf(TextId id)
{
    return entries[static_cast<int>(id)].name;
}

} // namespace corvane
