#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace deeplinktest {

// Every console line logged while it lives, besides passing it on.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    const QStringList &lines() const;
    int count(const QString &line) const;
    // Lines that contain `part`.
    QStringList containing(const QString &part) const;
};

} // namespace deeplinktest
