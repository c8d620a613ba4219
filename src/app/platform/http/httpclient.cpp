/*
 * Runs each HTTP exchange as one coroutine over Qt's network stack. send() lays the request's
 * options over the client's, then lets the reply's signals and two timers work on its local state:
 * a watchdog for lack of progress and a deadline for the whole exchange. A limit that trips notes
 * its reason and aborts the reply, which finishes it and wakes the coroutine. Only then is the
 * outcome judged, in a fixed order: the client's own limits, failures below HTTP, and last the
 * status filter.
 */
#include "app/platform/http/httpclient.h"

#include "base/async.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

using std::chrono::milliseconds;

struct ReplyFailure
{
    HttpErrorType type;
};

// Used only once send() has ruled out its own limits: abort() also ends in OperationCanceledError,
// so a time-out that got this far would be reported as cancelled.
ReplyFailure classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return { HttpErrorType::connectionTimeout };
    case QNetworkReply::OperationCanceledError:
        return { HttpErrorType::cancelled };
    case QNetworkReply::SslHandshakeFailedError:
        return { HttpErrorType::badCertificate };
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return { HttpErrorType::connectionError };
    default:
        break;
    }
    // Proxy failures are connection failures too.
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        return { HttpErrorType::connectionError };
    return { HttpErrorType::unknown };
}

// Failures below the HTTP layer: the answer is unusable even when a status line arrived.
bool isBelowHttp(QNetworkReply::NetworkError error)
{
    // Qt numbers its errors by layer, with content errors starting at ContentAccessDenied. A 404
    // (ContentNotFoundError) therefore still counts as a response, while a connection closed
    // halfway does not, even if its status had arrived.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Deleter for the owners in send(). A reply must not be deleted while one of its own signals is
// being handled, so destruction is left to the event loop.
void deleteLater(QObject *object)
{
    if (object != nullptr)
        object->deleteLater();
}

// The smaller of two limits, where zero or less means no limit: 0 and 5000 give 5000, 3000 and
// 5000 give 3000, 0 and 0 give 0.
milliseconds positiveMin(milliseconds a, milliseconds b)
{
    if (a.count() <= 0)
        return b;
    if (b.count() <= 0)
        return a;
    return std::min(a, b);
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
{
    // NoProxy has to be set explicitly, because a manager left at its default follows the
    // application-wide proxy.
    network_->setProxy(options_.proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpRequestOptions options)
{
    return send(QByteArrayLiteral("GET"), std::move(url), {}, std::move(options));
}

// The parameters are taken by value so that they live in the coroutine frame across the wait. The
// client itself is not kept alive and must outlast the task, whose status filter may be a
// reference into options_.
QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, QByteArray body, HttpRequestOptions options)
{
    // A request's explicit 0 replaces the client's value, so a request can lift a limit as well as
    // change it.
    const milliseconds connectLimit = options.connectTimeout.value_or(options_.connectTimeout);
    const milliseconds sendLimit = options.sendTimeout.value_or(options_.sendTimeout);
    const milliseconds receiveLimit = options.receiveTimeout.value_or(options_.receiveTimeout);
    const milliseconds totalLimit = options.totalTimeout.value_or(options_.totalTimeout);
    const qint64 bodyLimit = options.maxBodyBytes.value_or(options_.maxBodyBytes);
    // With connect 3000 and send 10000, the sending phase gets 3000 ms and fails as
    // connectionTimeout. With connect 0 or 12000 it gets 10000 ms and fails as sendTimeout.
    const milliseconds sendingLimit = positiveMin(connectLimit, sendLimit);
    const HttpErrorType sendingTimeout = connectLimit.count() > 0 && sendingLimit == connectLimit
        ? HttpErrorType::connectionTimeout
        : HttpErrorType::sendTimeout;
    // An empty filter on the request means the client's filter applies; to accept every status
    // past a client filter, a request must pass one that returns true.
    const HttpStatusFilter &validateStatus = options.validateStatus ? options.validateStatus : options_.validateStatus;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(std::max(0, options_.maxRedirects));
    // The client's headers go in first: setRawHeader replaces a header of the same name, which is
    // how the request's own win.
    for (const auto &[name, value] : options_.headers)
        request.setRawHeader(name, value);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);

    // A proxy of its own needs a manager of its own; it goes when the request does.
    std::unique_ptr<QNetworkAccessManager, void (*)(QObject *)> ownNetwork(nullptr, &deleteLater);
    QNetworkAccessManager *network = network_.get();
    if (options.proxy) {
        ownNetwork.reset(new QNetworkAccessManager);
        ownNetwork->setProxy(*options.proxy);
        network = ownNetwork.get();
    }

    // Without a body the request must go without an upload device: Qt reports such a request
    // as sent only when its answer arrives.
    QPointer<QNetworkReply> reply = body.isEmpty() ? network->sendCustomRequest(request, method)
                                                   : network->sendCustomRequest(request, method, body);
    // Locals are destroyed in reverse order: first the timers, which cuts the connections whose
    // lambdas refer to this frame, then the reply, then its own manager if it has one.
    const std::unique_ptr<QNetworkReply, void (*)(QObject *)> replyOwner(reply.data(), &deleteLater);

    // The reply's signals and the time-outs meet here; the coroutine wakes up on the event loop
    // after the reply has finished.
    OnceEvent finished;
    QObject::connect(reply, &QNetworkReply::finished, &finished, &OnceEvent::fire);

    enum class Phase { sending, receiving };
    Phase phase = Phase::sending;
    std::optional<HttpErrorType> timedOut;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A limit of 0 stops the timer instead of leaving it alone, so that entering an unlimited
    // phase also drops the limit of the phase before.
    const auto arm = [&](milliseconds limit) {
        if (limit.count() > 0)
            watchdog.start(limit);
        else
            watchdog.stop();
    };
    // Restarts the silence limit on every call: with 5000 ms, signals that come 4000 ms apart
    // never trip it.
    const auto receiving = [&] {
        phase = Phase::receiving;
        arm(receiveLimit);
    };
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        // Recorded before abort(), which can emit finished at once.
        timedOut = phase == Phase::sending ? sendingTimeout : HttpErrorType::receiveTimeout;
        if (reply)
            reply->abort();
    });
    // Upload progress extends the sending limit only while sending; a late report must not put
    // that limit in place of the receive limit.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &watchdog, [&] {
        if (phase == Phase::sending)
            arm(sendingLimit);
    });
    // Whichever of these three signals comes first ends the sending phase, and each later one
    // restarts the receive limit.
    QObject::connect(reply, &QNetworkReply::requestSent, &watchdog, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &watchdog, receiving);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &watchdog, receiving);

    // The whole exchange, and the size of the answer, both of which a receive time-out that
    // restarts with every chunk does not bound.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &watchdog, [&] {
        timedOut = HttpErrorType::totalTimeout;
        if (reply)
            reply->abort();
    });
    if (totalLimit.count() > 0)
        deadline.start(totalLimit);
    bool tooLarge = false;
    // A body of exactly the limit passes: with 1000, a size of 1000 is accepted and 1001 aborts.
    // The flag is set before abort(), so a signal raised by the abort cannot cause a second one.
    const auto checkSize = [&](qint64 size) {
        if (bodyLimit <= 0 || size <= bodyLimit || tooLarge)
            return;
        tooLarge = true;
        if (reply)
            reply->abort();
    };
    if (bodyLimit > 0) {
        // An announced length over the limit ends the exchange before the body is downloaded.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &watchdog, [&] {
            if (reply)
                if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid())
                    checkSize(length.toLongLong());
        });
        // Qt gives -1 for an unknown total, so 500 received of -1 counts as 500, while 500 of 5000
        // already counts as 5000.
        QObject::connect(reply, &QNetworkReply::downloadProgress, &watchdog,
            [&](qint64 received, qint64 total) { checkSize(std::max(received, total)); });
    }
    // The next hop may need a new lookup and connection, so it is timed as sending again, whatever
    // phase the previous hop had reached.
    QObject::connect(reply, &QNetworkReply::redirected, &watchdog, [&] {
        phase = Phase::sending;
        arm(sendingLimit);
    });
    arm(sendingLimit);

    // The reply may have finished before its signal was connected; waiting for a signal that has
    // already passed would never end.
    if (reply && !reply->isFinished())
        co_await finished.wait();
    watchdog.stop();
    deadline.stop();

    if (!reply)
        throw HttpError(HttpErrorType::cancelled, QStringLiteral("the request was dropped"));
    // Qt's error text can quote the full URL, so it is redacted before it goes into an exception.
    const QString detail = redact(reply->errorString(), url);
    // If more than one limit tripped, the size is reported ahead of the time-outs.
    if (tooLarge)
        throw HttpError(HttpErrorType::bodyTooLarge, QStringLiteral("the answer exceeds %1 bytes").arg(bodyLimit));
    if (timedOut == HttpErrorType::totalTimeout)
        throw HttpError(*timedOut, QStringLiteral("not complete within %1 ms").arg(totalLimit.count()));
    if (timedOut) {
        const milliseconds limit = *timedOut == HttpErrorType::receiveTimeout ? receiveLimit : sendingLimit;
        throw HttpError(*timedOut, QStringLiteral("no progress within %1 ms").arg(limit.count()));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: if the connection broke after the status line, the body may be
    // cut short. Errors such as an unknown scheme have no status at all and end here too.
    if (!status.isValid() || isBelowHttp(reply->error()))
        throw HttpError(classify(reply->error()).type, detail);

    HttpResponse response;
    response.statusCode = status.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append({ name, value });
    response.body = reply->readAll();
    response.url = reply->url();
    // Without a filter a 500 is returned just like a 200. A refused response travels inside the
    // exception, so the caller can still read its headers and body.
    if (validateStatus && !validateStatus(response.statusCode)) {
        const int code = response.statusCode;
        throw HttpError(HttpErrorType::badResponse, QStringLiteral("status %1").arg(code), std::move(response));
    }
    co_return response;
}

QString HttpClient::redact(QString text, const QUrl &url)
{
    const QString origin = url.scheme() + QStringLiteral("://") + url.host();
    // The whole URL is replaced first, in each spelling. Replacing the path first would break up
    // these matches.
    const QString forms[] = { url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString() };
    for (const QString &form : forms)
        if (!form.isEmpty())
            text.replace(form, origin);
    const QString parts[] = { url.path(QUrl::FullyEncoded), url.path(), url.query(QUrl::FullyEncoded), url.query(),
        url.userInfo(QUrl::FullyEncoded), url.userInfo() };
    // Parts of one character are skipped mainly for the bare path "/": replacing it would turn
    // every slash in the text into an ellipsis, those of the origin included. A longer path such
    // as "/sub/abc" becomes a single ellipsis wherever it stands alone.
    for (const QString &part : parts)
        if (part.size() > 1)
            text.replace(part, QStringLiteral("…"));
    return text;
}

} // namespace corvane
