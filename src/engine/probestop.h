#pragma once

#include <QObject>

namespace corvane {

// Ends a group of probes from outside (the page that asked went away, the program quits):
// their cores are killed and their requests cut at once. Stopping is for good.
class ProbeStop : public QObject
{
    Q_OBJECT

public:
    bool isStopped() const { return stopped_; }
    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        Q_EMIT stopped();
    }

Q_SIGNALS:
    void stopped();

private:
    bool stopped_ = false;
};

} // namespace corvane
