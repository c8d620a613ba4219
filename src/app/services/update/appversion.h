#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Dotted version texts as the update policy compares them: "1.2.3", with anything from the
// first "+" or "-" on (build number, pre-release tag) ignored.
class AppVersion
{
public:
    // The numbers of the version, or nullopt when the text is not a version.
    static std::optional<QList<qint64>> parse(const QString &text);

    // Whether `installed` is older than `required`; a text that is not a version is never older
    // and never makes anything older. Missing trailing numbers count as 0.
    static bool isOlder(const QString &installed, const QString &required);
};

} // namespace corvane
