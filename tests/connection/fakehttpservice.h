#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace connectiontest {

// An HTTP service on 127.0.0.1 that answers each path with what the test set. An answer can be
// held back until a request for another path has come in, which shows that two requests were
// under way at the same time.
class FakeHttpService : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body = {};
        // Not empty: answer only once a request for this path has been received.
        QString after = {};
    };

    FakeHttpService();
    ~FakeHttpService() override;

    // http://127.0.0.1:<port>
    QString base() const;
    QString url(const QString &path) const { return base() + path; }

    // Unknown paths get 404.
    void answer(const QString &path, Answer answer) { answers_.insert(path, std::move(answer)); }
    // How many requests came in for `path`.
    int count(const QString &path) const { return int(received_.count(path)); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Held;
    void releaseHeld();

    quint16 port_ = 0;
    QHash<QString, Answer> answers_;
    QList<QString> received_;
    QList<std::shared_ptr<Held>> held_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace connectiontest
