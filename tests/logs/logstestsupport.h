#pragma once

#include "app/services/logging/applogbuffer.h"

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace logstest {

// Puts entries straight into the process-wide buffer, at a fixed clock so times read the same.
struct Feed
{
    Feed();
    ~Feed();
    void entry(corvane::AppLogLevel level, corvane::AppLogSource source, const QString &message);
    void divider(const QString &label);
    // `count` entries cycling through the levels error, warning, info and the sources app and
    // connection, with a divider before every tenth.
    void mixed(int count);

    qint64 clockUs;
};

} // namespace logstest
