/*
 * Turns the Qt event loop in short slices, until a condition holds or for a set time.
 */
#include "support/eventloop.h"

#include <QEventLoop>
#include <QThread>

namespace corvane::test {

bool spinUntil(const std::function<bool()> &done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done())
            QThread::msleep(1);
    }
    // Asked once more, so a condition met in the last slice before the limit still counts.
    return done();
}

void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace corvane::test
