#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace corvane {

// Turns SIGTERM and friends into a Qt signal on the event loop: the handler only writes the
// number into a pipe, everything else happens outside signal context. One per process.
class UnixSignalNotifier : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalNotifier(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignalNotifier() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace corvane
