#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace corvane {

// Local TCP ports on 127.0.0.1: which can be bound, and which answer.
class LoopbackPorts
{
public:
    // Whether a listening socket can be bound at `port` right now; it is closed again at once.
    static bool canListen(quint16 port);

    // A port the system hands out for a listening socket at port 0, closed again at once;
    // 0 when not even that works.
    static quint16 systemChosenPort();

    // Whether a TCP connection to 127.0.0.1:`port` opens within `timeout`; it is closed at once.
    static QCoro::Task<bool> answers(quint16 port, std::chrono::milliseconds timeout);
};

} // namespace corvane
