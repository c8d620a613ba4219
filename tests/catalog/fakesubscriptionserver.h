#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace catalogtest {

// An HTTP server on 127.0.0.1 that answers every request by its path with what the test set,
// optionally after a delay, and keeps what it received. Also serves as an HTTP proxy: a request
// in absolute form is answered like any other.
class FakeSubscriptionServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body = {};
        int delayMs = 0;
        // Further response headers, such as a redirect's Location.
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        // When positive, a body that never ends: `body` first, then this many bytes every
        // `streamIntervalMs` for as long as the client stays connected.
        int streamChunkBytes = 0;
        int streamIntervalMs = 5;
    };
    struct Received
    {
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;

        QByteArray header(const QByteArray &name) const;
    };

    FakeSubscriptionServer();
    ~FakeSubscriptionServer() override;

    quint16 port() const { return port_; }
    // http://127.0.0.1:<port><pathAndQuery>
    QString url(const QString &pathAndQuery) const;

    // The answer for requests whose path is `path`; unknown paths get 404.
    void answer(const QString &path, Answer answer) { answers_.insert(path, std::move(answer)); }
    const QList<Received> &received() const { return received_; }
    int requestCount() const { return int(received_.size()); }
    // Endless answers whose client is still connected.
    int openStreams() const { return openStreams_; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Deferred;

    quint16 port_ = 0;
    QHash<QString, Answer> answers_;
    QList<Received> received_;
    QList<std::shared_ptr<Deferred>> deferred_;
    int openStreams_ = 0;

    void writeRaw(const Answer &answer, QTcpSocket *socket);
    void stream(const Answer &answer, QTcpSocket *socket);
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace catalogtest
