/*
 * Tests, picks and contacts TCP ports on the loopback address. The listeners are closed before
 * returning, so a result describes that moment and reserves nothing.
 */
#include "engine/loopbackports.h"

#include "engine/signalwait.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace corvane {

bool LoopbackPorts::canListen(quint16 port)
{
    QTcpServer server;
    const bool ok = server.listen(QHostAddress::LocalHost, port);
    server.close();
    return ok;
}

quint16 LoopbackPorts::systemChosenPort()
{
    QTcpServer server;
    // Port 0 asks the system to choose, which leaves 0 free to mean failure.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<bool> LoopbackPorts::answers(quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    SignalWait wait;
    wait.on(&socket, &QTcpSocket::connected);
    wait.on(&socket, &QTcpSocket::errorOccurred);
    socket.connectToHost(QHostAddress::LocalHost, port);
    co_await wait.wait(timeout);
    // An error or the timeout ends the wait too, so the socket's state decides.
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

} // namespace corvane
