/*
 * Records the Qt log messages of the test process by installing a handler that stores each message
 * and passes it to the handler before it. The list and the previous handler are globals, so only
 * one capture may live at a time.
 */
#include "deeplinktestsupport.h"

#include <QtGlobal>

namespace deeplinktest {

namespace {
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    captured.append(message);
    if (previous)
        previous(type, context, message);
}
} // namespace

ConsoleCapture::ConsoleCapture()
{
    captured.clear();
    previous = qInstallMessageHandler(handler);
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(previous);
    previous = nullptr;
}

const QStringList &ConsoleCapture::lines() const
{
    return captured;
}

// Counts lines equal to `line` or continuing with " | ": for "a" both "a" and "a | x" count, "ab"
// does not.
int ConsoleCapture::count(const QString &line) const
{
    int n = 0;
    for (const QString &l : captured)
        if (l == line || l.startsWith(line + QStringLiteral(" | ")))
            ++n;
    return n;
}

QStringList ConsoleCapture::containing(const QString &part) const
{
    QStringList out;
    for (const QString &l : captured)
        if (l.contains(part))
            out.append(l);
    return out;
}

} // namespace deeplinktest
