#include "engine/httpdelay.h"

#include "engine/probestop.h"
#include "engine/signalwait.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace corvane {

namespace {

// Far more than any connectivity check sends; a longer answer is not one.
constexpr qsizetype maxResponse = 256 * 1024;

// The answer as far as it has come: its status, and whether all of it is there.
struct Response
{
    QByteArray data;
    int status = 0;
    qsizetype bodyStart = -1;
    std::optional<qsizetype> length; // Content-Length
    bool chunked = false;
    bool bad = false;

    void add(const QByteArray &bytes)
    {
        data += bytes;
        if (data.size() > maxResponse)
            bad = true;
        if (bodyStart < 0)
            readHead();
    }

    void readHead()
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        bodyStart = end + 4;
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 2 || !first[0].startsWith("HTTP/1.")) {
            bad = true;
            return;
        }
        bool numeric = false;
        status = first[1].toInt(&numeric);
        if (!numeric)
            bad = true;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                chunked = true;
        }
    }

    // Complete without waiting for the connection to end.
    bool complete() const
    {
        if (bad || bodyStart < 0)
            return false;
        if (status == 204 || status == 304 || (status >= 100 && status < 200))
            return true;
        const qsizetype body = data.size() - bodyStart;
        if (chunked)
            return (body >= 5 && data.endsWith("0\r\n\r\n") && (body == 5 || data.endsWith("\r\n0\r\n\r\n")));
        return length && body >= *length;
    }
};

QByteArray requestFor(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUser-Agent: Corvane\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

} // namespace

QCoro::Task<int> httpDelayThrough(
    quint16 proxyPort, QUrl url, std::chrono::steady_clock::time_point deadline, const ProbeStop *stop)
{
    const auto remaining
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool tls = url.scheme() == QLatin1String("https");
    if (remaining.count() <= 0 || (stop && stop->isStopped()) || (!tls && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty())
        co_return -1;

    std::unique_ptr<QTcpSocket> socket(tls ? new QSslSocket : new QTcpSocket);
    socket->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    auto response = std::make_shared<Response>();
    auto closed = std::make_shared<bool>(false);
    SignalWait wait;
    const QByteArray request = requestFor(url);
    QTcpSocket *raw = socket.get();
    QObject::connect(raw, &QTcpSocket::readyRead, &wait, [raw, response, &wait] {
        response->add(raw->readAll());
        if (response->complete() || response->bad)
            wait.fire();
    });
    QObject::connect(raw, &QTcpSocket::disconnected, &wait, [closed, &wait] {
        *closed = true;
        wait.fire();
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, &wait, [closed, &wait](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            *closed = true;
        wait.fire();
    });
    if (stop)
        wait.on(stop, &ProbeStop::stopped);

    QElapsedTimer stopwatch;
    stopwatch.start();
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(raw);
        QObject::connect(ssl, &QSslSocket::encrypted, &wait, [ssl, request] { ssl->write(request); });
        QObject::connect(ssl, &QSslSocket::sslErrors, &wait, [&wait] { wait.fire(); });
        ssl->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    } else {
        QObject::connect(raw, &QTcpSocket::connected, &wait, [raw, request] { raw->write(request); });
        raw->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    }
    co_await wait.wait(remaining);
    const qint64 elapsed = stopwatch.elapsed();
    if (raw->bytesAvailable() > 0)
        response->add(raw->readAll());
    socket->abort();

    if (stop && stop->isStopped())
        co_return -1;
    // A body without a length ends with the connection.
    const bool whole = response->complete()
        || (*closed && !response->bad && response->bodyStart >= 0 && !response->chunked && !response->length);
    if (!whole || response->status <= 0 || response->status >= 400)
        co_return -1;
    co_return static_cast<int>(elapsed);
}

} // namespace corvane
