#pragma once

#include <QString>

#include <ostream>

// Readable QString values in test failures. Every test file includes this before GoogleTest
// prints a QString, so that all of them instantiate the same printer.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
