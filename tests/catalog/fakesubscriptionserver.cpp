#include "fakesubscriptionserver.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTimer>

namespace catalogtest {

struct FakeSubscriptionServer::Deferred
{
    std::unique_ptr<QHttpServerResponder> responder;
    QTimer timer;
};

QByteArray FakeSubscriptionServer::Received::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

FakeSubscriptionServer::FakeSubscriptionServer()
{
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
    const auto found = answers_.constFind(request.url().path());
    const Answer answer = found != answers_.constEnd() ? *found : Answer { 404, QByteArrayLiteral("{}"), 0 };
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    const QByteArray mime = QByteArrayLiteral("application/json");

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

void FakeSubscriptionServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace catalogtest
