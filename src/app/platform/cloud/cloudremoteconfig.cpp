/*
 * Downloads configuration values and keeps them in two sets: fetched_, which a download replaces,
 * and active_, which getString() reads and activate() copies from fetched_. Explicit fetches and
 * the timer's polls share download() and lastFetch_, so a good poll also postpones the next
 * explicit fetch. Coroutines that write members after a download first check through a QPointer
 * that the object still exists.
 */
#include "app/platform/cloud/cloudremoteconfig.h"

#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/clouderror.h"
#include "app/platform/cloud/remoteconfigdocument.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

// The network manager deletes its replies when it goes; only a reply still alive is ours to drop.
class ReplyGuard
{
public:
    explicit ReplyGuard(QNetworkReply *reply)
        : reply_(reply)
    { }
    ~ReplyGuard()
    {
        if (reply_)
            reply_->deleteLater();
    }
    ReplyGuard(const ReplyGuard &) = delete;
    ReplyGuard &operator=(const ReplyGuard &) = delete;
    QNetworkReply *operator->() const { return reply_.data(); }
    QNetworkReply *get() const { return reply_.data(); }

private:
    QPointer<QNetworkReply> reply_;
};

// Sorts Qt's error codes into the kinds that NetworkError carries; whatever is neither a TLS
// handshake nor a protocol error, a timeout included, counts as transport.
ErrorKind kindOf(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::SslHandshakeFailedError)
        return ErrorKind::tls;
    if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolInvalidOperationError)
        return ErrorKind::httpProtocol;
    return ErrorKind::transport;
}

QSet<QString> keysThatDiffer(const QHash<QString, QString> &a, const QHash<QString, QString> &b)
{
    QSet<QString> keys;
    // value() gives an empty text for a missing key, so contains() is what catches a key that is
    // empty in a and absent from b. With a = {x:1, y:2} and b = {x:1, y:3, z:4}, this loop finds y
    // and the next one adds z.
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value() || !b.contains(it.key()))
            keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            keys.insert(it.key());
    return keys;
}

} // namespace

CloudRemoteConfig::CloudRemoteConfig(CloudApp &app)
    : app_(app)
{
    pollTimer_.setInterval(defaultLiveUpdateInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &CloudRemoteConfig::poll);
}

CloudRemoteConfig::~CloudRemoteConfig() = default;

CloudRemoteConfig &CloudRemoteConfig::instance()
{
    return CloudApp::defaultApp().remoteConfig();
}

QCoro::Task<QHash<QString, QString>> CloudRemoteConfig::download()
{
    const QUrl url(app_.options().remoteConfigUrl, QUrl::StrictMode);
    if (!CloudOptions::isAcceptableEndpoint(url))
        throw CloudError("the remote configuration endpoint must be HTTPS (or HTTP on loopback)");

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Corvane-App-Id", app_.options().appId.toUtf8());
    if (!app_.options().apiKey.isEmpty())
        request.setRawHeader("X-Corvane-Api-Key", app_.options().apiKey.toUtf8());
    request.setTransferTimeout(static_cast<int>(settings_.fetchTimeout.count()));

    ReplyGuard reply(app_.network().get(request));
    // Whatever the endpoint sends, no more than a configuration's worth is kept.
    bool tooLarge = false;
    // total is -1 while the length is unknown, so the larger of the two numbers stops an oversized
    // body by its announced length or else by what has arrived. abort() finishes the reply, which
    // resumes the co_await below.
    const auto checkSize = [reply = QPointer<QNetworkReply>(reply.get()), &tooLarge](qint64 received, qint64 total) {
        if (!tooLarge && std::max(received, total) > RemoteConfigDocument::maxBodyBytes && reply) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), checkSize);
    co_await reply.get();
    // Checked before the reply's error, because abort() also sets OperationCanceledError and would
    // be reported as a timeout.
    if (tooLarge)
        throw CloudError("the remote configuration is larger than " + std::to_string(RemoteConfigDocument::maxBodyBytes)
            + " bytes");

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt turns answers such as 404 into reply errors too, so testing the status first makes them a
    // CloudError instead of a NetworkError. Without an HTTP answer the status is invalid and the
    // error check below decides.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        throw CloudError("the remote configuration endpoint answered HTTP " + std::to_string(status.toInt()));
    if (reply->error() != QNetworkReply::NoError) {
        const QString what = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("remote configuration request timed out")
            : QStringLiteral("remote configuration request failed: %1").arg(reply->errorString());
        throw NetworkError(kindOf(reply->error()), what.toStdString());
    }

    co_return RemoteConfigDocument::parse(reply->readAll());
}

QCoro::Task<> CloudRemoteConfig::fetch()
{
    if (app_.options().remoteConfigUrl.isEmpty())
        co_return;
    // lastFetch_ is invalid until a first download succeeds, so the interval cannot hold back the
    // first fetch.
    if (lastFetch_.isValid() && lastFetch_.elapsed() < settings_.minimumFetchInterval.count())
        co_return;
    QPointer<CloudRemoteConfig> self(this);
    QHash<QString, QString> values = co_await download();
    if (!self)
        co_return;
    fetched_ = std::move(values);
    // Reached only when download() did not throw, so a failed fetch does not start the waiting
    // time and can be retried at once.
    lastFetch_.start();
}

bool CloudRemoteConfig::activate()
{
    if (fetched_ == active_)
        return false;
    // A copy, not a move: runPoll() still compares the next download with fetched_.
    active_ = fetched_;
    return true;
}

QCoro::Task<bool> CloudRemoteConfig::fetchAndActivate()
{
    // When fetch() returns early because of the interval, activate() still applies values that a
    // poll brought in; when it throws, the active values stay as they are.
    co_await fetch();
    co_return activate();
}

QString CloudRemoteConfig::getString(const QString &key) const
{
    return active_.value(key);
}

void CloudRemoteConfig::startLiveUpdates()
{
    if (liveUpdates_)
        return;
    liveUpdates_ = true;
    if (!app_.options().remoteConfigUrl.isEmpty())
        pollTimer_.start();
}

void CloudRemoteConfig::setLiveUpdateInterval(std::chrono::milliseconds interval)
{
    pollTimer_.setInterval(interval);
}

void CloudRemoteConfig::poll()
{
    // A tick that comes while the previous download is still running is dropped, not queued.
    if (polling_)
        return;
    polling_ = true;
    // runPoll catches everything itself; the task may outlive this call.
    QCoro::Task<> task = runPoll();
    Q_UNUSED(task);
}

QCoro::Task<> CloudRemoteConfig::runPoll()
{
    QPointer<CloudRemoteConfig> self(this);
    // The outcome is held in locals, so no member is touched until self shows that the object
    // outlived the download.
    std::optional<QHash<QString, QString>> values;
    std::optional<ErrorInfo> failure;
    try {
        values = co_await download();
    } catch (...) {
        failure = ErrorInfo::fromCurrentException();
    }
    if (!self)
        co_return;
    polling_ = false;
    if (failure) {
        // Three failed ticks, a good one and another failed one give two signals, since a success
        // clears the flag.
        if (!pollFailing_) {
            pollFailing_ = true;
            Q_EMIT configUpdateFailed(*failure);
        }
        co_return;
    }
    pollFailing_ = false;
    // Live updates ignore the minimum fetch interval, as a pushed update would.
    lastFetch_.start();
    // Compared with the fetched set, not the active one, so values that listeners have not
    // activated are not announced again on every tick.
    if (*values == fetched_)
        co_return;
    fetched_ = std::move(*values);
    // If the active value is 1, a poll brought 2 and the next brings 1 again, fetched_ changes but
    // no key differs from active_, so nothing is announced.
    const QSet<QString> keys = keysThatDiffer(fetched_, active_);
    if (!keys.isEmpty())
        Q_EMIT configUpdated(keys);
}

} // namespace corvane
