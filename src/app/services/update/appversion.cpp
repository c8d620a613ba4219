/*
 * Turns version texts into lists of numbers and compares them number by number, so "1.10" is newer
 * than "1.9".
 */
#include "app/services/update/appversion.h"

namespace corvane {

std::optional<QList<qint64>> AppVersion::parse(const QString &text)
{
    QString core = text.trimmed();
    // Cuts at whichever mark comes first: "1.2.3-rc+5" becomes "1.2.3", and "-5" becomes empty and
    // is rejected.
    for (qsizetype i = 0; i < core.size(); ++i) {
        if (core.at(i) == u'+' || core.at(i) == u'-') {
            core.truncate(i);
            break;
        }
    }
    if (core.isEmpty())
        return std::nullopt;

    QList<qint64> numbers;
    for (const QString &piece : core.split(u'.')) {
        const QString digits = piece.trimmed();
        // Rejects "1..2" and "1.", whose split leaves an empty piece.
        if (digits.isEmpty())
            return std::nullopt;
        for (const QChar c : digits)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        // Digits alone can still overflow qint64.
        if (!ok)
            return std::nullopt;
        numbers.append(value);
    }
    return numbers;
}

bool AppVersion::isOlder(const QString &installed, const QString &required)
{
    const auto have = parse(installed);
    const auto want = parse(required);
    if (!have || !want)
        return false;
    const qsizetype length = std::max(have->size(), want->size());
    for (qsizetype i = 0; i < length; ++i) {
        // "1.2" against "1.2.1" compares 0 with 1 in the third place and is older.
        const qint64 a = i < have->size() ? have->at(i) : 0;
        const qint64 b = i < want->size() ? want->at(i) : 0;
        if (a != b)
            return a < b;
    }
    return false;
}

} // namespace corvane
