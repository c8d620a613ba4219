/*
 * Answers HTTP requests for tests from a table of prepared answers keyed by path. Each request is
 * recorded first, then answered in one of four ways: an endless stream, a raw response with extra
 * headers, an immediate answer or a delayed one. The first two write to the socket themselves, the
 * others go through a responder. Streams are counted while open, so a test can see when a client
 * has let go.
 */
#include "fakesubscriptionserver.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace catalogtest {

// Responder and timer live together, so dropping the entry also cancels the pending answer.
struct FakeSubscriptionServer::Deferred
{
    std::unique_ptr<QHttpServerResponder> responder;
    QTimer timer;
};

// The first match wins; an absent header and an empty one both give an empty array.
QByteArray FakeSubscriptionServer::Received::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

FakeSubscriptionServer::FakeSubscriptionServer()
{
    // Port 0 lets the system choose a free port.
    port_ = listen(QHostAddress::LocalHost, 0);
}

FakeSubscriptionServer::~FakeSubscriptionServer()
{
    // Pending answers go before the sockets they would write to.
    deferred_.clear();
}

QString FakeSubscriptionServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

bool FakeSubscriptionServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    received_.append({ request.url(), request.headers() });
    // The query plays no part: "/key?x=1" finds the answer set for "/key".
    const auto found = answers_.constFind(request.url().path());
    const Answer answer = found != answers_.constEnd() ? *found : Answer { 404, QByteArrayLiteral("{}"), 0 };
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    const QByteArray mime = QByteArrayLiteral("application/json");

    // Tested first, so a stream ignores the delay and the extra headers; an answer with extra
    // headers ignores the delay too.
    if (answer.streamChunkBytes > 0) {
        stream(answer, socket);
        return true;
    }
    if (!answer.headers.isEmpty()) {
        writeRaw(answer, socket);
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (answer.delayMs <= 0) {
        responder.write(answer.body, mime, status);
        return true;
    }
    auto deferred = std::make_shared<Deferred>();
    deferred->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    deferred->timer.setSingleShot(true);
    // Kept until the server goes: deleting the timer inside its own signal is not allowed.
    QObject::connect(&deferred->timer, &QTimer::timeout, this,
        [raw = deferred.get(), answer, status, mime] { raw->responder->write(answer.body, mime, status); });
    deferred->timer.start(answer.delayMs);
    deferred_.append(std::move(deferred));
    return true;
}

void FakeSubscriptionServer::writeRaw(const Answer &answer, QTcpSocket *socket)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    socket->write(head + answer.body);
}

void FakeSubscriptionServer::stream(const Answer &answer, QTcpSocket *socket)
{
    // No length: the body lasts until one side closes the connection.
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status)
        + " OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + answer.body);
    ++openStreams_;
    // The socket owns the timer, so the chunks stop when the socket is destroyed.
    auto *timer = new QTimer(socket);
    const QByteArray chunk(answer.streamChunkBytes, ' ');
    QObject::connect(timer, &QTimer::timeout, socket, [socket, chunk] {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(chunk);
    });
    // Empty once the server is gone, when there is no count left to lower.
    QPointer<FakeSubscriptionServer> self(this);
    // A connection can end by its signal, by destruction, or by one after the other. The shared
    // flag lets only the first of these lower the count; the later one finds it false. It is freed
    // with the timer, whose end also removes the other handler.
    bool *counted = new bool(true);
    const auto closed = [self, counted] {
        if (*counted && self)
            --self->openStreams_;
        *counted = false;
    };
    QObject::connect(socket, &QTcpSocket::disconnected, timer, closed);
    QObject::connect(timer, &QObject::destroyed, [closed, counted] {
        closed();
        delete counted;
    });
    timer->start(answer.streamIntervalMs);
}

void FakeSubscriptionServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

quint16 closedPort()
{
    QTcpServer server;
    // Gets a number the system has just found free; closing then leaves nothing listening on it.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace catalogtest
