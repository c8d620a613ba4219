/*
 * Serves preset answers over a real local socket and can hold one back until another path has been
 * asked for. Each request is logged by path and queued with its answer, then the whole queue is
 * gone through again, since the new request may be the one an earlier answer waits for.
 */
#include "fakehttpservice.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

namespace connectiontest {

struct FakeHttpService::Held
{
    std::unique_ptr<QHttpServerResponder> responder;
    Answer answer;
    bool sent = false;
};

FakeHttpService::FakeHttpService()
{
    port_ = listen(QHostAddress::LocalHost, 0);
}

FakeHttpService::~FakeHttpService()
{
    // Held answers go before the sockets they would write to.
    held_.clear();
}

QString FakeHttpService::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

bool FakeHttpService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    received_.append(path);
    const auto found = answers_.constFind(path);
    // Copied on arrival, so a later answer() for this path does not change a request already
    // waiting.
    const Answer answer = found != answers_.constEnd() ? *found : Answer { 404, QByteArrayLiteral("{}") };

    auto held = std::make_shared<Held>();
    held->responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    held->answer = answer;
    held_.append(std::move(held));
    releaseHeld();
    return true;
}

void FakeHttpService::releaseHeld()
{
    for (const auto &held : held_) {
        // Sent entries stay in the list, so the flag prevents a second write. A request for the
        // awaited path counts even if it came in before this one.
        if (held->sent || (!held->answer.after.isEmpty() && !received_.contains(held->answer.after)))
            continue;
        held->sent = true;
        held->responder->write(held->answer.body, QByteArrayLiteral("application/json"),
            static_cast<QHttpServerResponder::StatusCode>(held->answer.status));
    }
}

void FakeHttpService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, whose number is kept after closing.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace connectiontest
