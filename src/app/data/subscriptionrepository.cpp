#include "app/data/subscriptionrepository.h"

#include "base/async.h"
#include "app/core/stringstable.h"
#include "app/data/coreversion.h"
#include "app/data/linkscheme.h"
#include "app/data/localdatasource.h"
#include "app/data/servermapper.h"
#include "app/platform/http/apiclient.h"
#include "app/services/logging/applogbuffer.h"
#include "app/services/logging/logservice.h"

#include <algorithm>

namespace corvane {

namespace {

using Json = StoredSubscription::Json;

constexpr qint64 manualLifetimeSeconds = 86400;

// Parses JSON text without letting a parser message quote the text: stored records and answers
// hold share links and the subscription address, which are the user's keys.
Json parseJson(const QByteArray &text, const char *what)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
        throw SubscriptionFormatError(std::string(what) + " is not valid JSON (byte " + std::to_string(e.byte) + ")");
    }
}

QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0);
}

} // namespace

struct SubscriptionRepository::PendingRefresh
{
    OnceEvent done;
    std::optional<SubscriptionFetchResult> result;
    std::exception_ptr error;
};

SubscriptionRepository::SubscriptionRepository(std::shared_ptr<LocalDataSource> local, std::shared_ptr<ApiClient> api)
    : SubscriptionRepository(std::move(local), std::move(api), Options {})
{ }

SubscriptionRepository::SubscriptionRepository(
    std::shared_ptr<LocalDataSource> local, std::shared_ptr<ApiClient> api, Options options)
    : local_(std::move(local))
    , api_(std::move(api))
    , options_(options)
{ }

QString SubscriptionRepository::loggableAddress(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchFromUrl(QString url)
{
    SubscriptionFetchResult result = co_await fetchParsed(url, false);
    if (result.status() == SubscriptionFetchStatus::success) {
        lastKnownExpired_ = result.subscription()->isExpired();
        co_await save(*result.subscription());
    } else if (result.status() == SubscriptionFetchStatus::notFound) {
        co_await clear();
    }
    co_return result;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::refreshFromSavedUrl()
{
    std::shared_ptr<PendingRefresh> pending = refreshInFlight_;
    if (!pending) {
        pending = std::make_shared<PendingRefresh>();
        refreshInFlight_ = pending;
        fireAndForget([](SubscriptionRepository *self, std::shared_ptr<PendingRefresh> shared) -> QCoro::Task<> {
            try {
                shared->result = co_await self->doRefreshFromSavedUrl();
            } catch (...) {
                shared->error = std::current_exception();
            }
            if (self->refreshInFlight_ == shared)
                self->refreshInFlight_.reset();
            shared->done.fire();
        }(this, pending));
    }
    co_await pending->done.wait();
    if (pending->error)
        std::rethrow_exception(pending->error);
    // Through a const reference: QCoro moves from a non-const lvalue given to co_return, and
    // every caller that shared this refresh needs the result.
    const SubscriptionFetchResult &shared = *pending->result;
    co_return shared;
}

QCoro::Task<TrafficQuota> SubscriptionRepository::refreshTraffic()
{
    co_await refreshFromSavedUrl();
    co_return TrafficQuota::fromSubscription(co_await getCurrent());
}

QCoro::Task<std::optional<StoredSubscription>> SubscriptionRepository::getCurrent()
{
    const std::optional<QString> text = co_await local_->getSubscriptionJson();
    if (!text || text->isEmpty())
        co_return std::nullopt;
    try {
        const Json json = parseJson(text->toUtf8(), "Stored subscription");
        if (!json.is_object())
            throw SubscriptionFormatError("Subscription root must be an object");
        co_return StoredSubscription::fromJson(json);
    } catch (...) {
        logger().error(lc::catalogue, QStringLiteral("Stored subscription is unreadable; keeping it as is"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    co_return std::nullopt;
}

QCoro::Task<> SubscriptionRepository::save(StoredSubscription record)
{
    co_await local_->setSubscriptionJson(QString::fromStdString(record.toJson().dump()));
    Q_EMIT changes();
}

QCoro::Task<> SubscriptionRepository::clear()
{
    co_await local_->removeSubscriptionJson();
    Q_EMIT changes();
}

QCoro::Task<AppendServerStatus> SubscriptionRepository::appendServer(QString link)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current) {
        co_await saveManualServer(link);
        co_return AppendServerStatus::added;
    }

    bool duplicate = false;
    if (const auto server = ServerMapper::fromStored(link, *current)) {
        const QList<Server> catalogue = ServerMapper::fromSubscription(*current);
        duplicate = std::any_of(
            catalogue.begin(), catalogue.end(), [&](const Server &existing) { return existing.id() == server->id(); });
    } else {
        duplicate = current->servers().contains(link);
    }
    if (duplicate)
        co_return AppendServerStatus::duplicate;

    const QDateTime expiresAt = current->sourceUrl()
        ? current->expiresAt()
        : maxDate(current->expiresAt(), QDateTime::currentDateTimeUtc().addSecs(manualLifetimeSeconds));
    QStringList servers = current->servers();
    servers.append(link);
    co_await save(StoredSubscription(std::move(servers), expiresAt, current->source(), current->sourceUrl(),
        current->trafficLimitBytes(), current->trafficUsedBytes(), current->serverNodes()));
    co_return AppendServerStatus::added;
}

QCoro::Task<StoredSubscription> SubscriptionRepository::saveManualServer(QString link)
{
    StoredSubscription record(QStringList { link }, QDateTime::currentDateTimeUtc().addSecs(manualLifetimeSeconds),
        SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt);
    co_await save(record);
    co_return record;
}

QCoro::Task<bool> SubscriptionRepository::replaceServer(QString serverId, QString newLink)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current)
        co_return false;
    const int index = indexOfId(*current, serverId);
    if (index < 0)
        co_return false;

    QStringList servers = current->servers();
    const QString oldLink = servers[index];
    servers[index] = newLink;
    std::optional<ServerNodes> nodes;
    // The old label stays too: another stored copy of the old link may still use it.
    if (const auto label = current->serverNodes().constFind(ServerMapper::canonical(oldLink));
        label != current->serverNodes().constEnd()) {
        nodes = current->serverNodes();
        nodes->insert(ServerMapper::canonical(newLink), *label);
    }
    co_await save(current->withServers(std::move(servers), std::move(nodes)));
    co_return true;
}

QCoro::Task<> SubscriptionRepository::insertServerAt(int index, QString link)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current || current->servers().contains(link))
        co_return;
    QStringList servers = current->servers();
    const qsizetype position = index < 0 ? servers.size() : std::min<qsizetype>(index, servers.size());
    servers.insert(position, link);
    co_await save(current->withServers(std::move(servers)));
}

QCoro::Task<int> SubscriptionRepository::removeServer(QString serverId)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current)
        co_return -1;
    const int index = indexOfId(*current, serverId);
    if (index < 0)
        co_return -1;
    QStringList servers = current->servers();
    servers.removeAt(index);
    co_await save(current->withServers(std::move(servers)));
    co_return index;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchParsed(QString url, bool allowEmpty)
{
    const QUrl uri(url, QUrl::TolerantMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty())
        co_return SubscriptionFetchResult::invalidResponse(S::invalidLink());

    try {
        std::optional<SubscriptionFetchResult> result
            = co_await withTimeout(request(uri, allowEmpty), options_.requestLimit);
        if (!result) {
            logger().warning(lc::catalogue, QStringLiteral("Subscription request timed out after ")
                + secondsText(options_.requestLimit) + QStringLiteral("s: ") + loggableAddress(uri));
            co_return SubscriptionFetchResult::networkError();
        }
        co_return std::move(*result);
    } catch (const HttpError &error) {
        if (error.isTimeout())
            logger().warning(lc::catalogue, QStringLiteral("Subscription request timed out"), ErrorInfo::fromCurrentException());
        else
            logger().error(lc::catalogue, QStringLiteral("Subscription request failed"), ErrorInfo::fromCurrentException(),
                StackTrace::current());
    } catch (...) {
        logger().error(
            lc::catalogue, QStringLiteral("Subscription parsing failed"), ErrorInfo::fromCurrentException(), StackTrace::current());
        co_return SubscriptionFetchResult::invalidResponse();
    }
    co_return SubscriptionFetchResult::networkError();
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::request(QUrl uri, bool allowEmpty)
{
    HttpRequestOptions options;
    if (const auto version = CoreVersion::get())
        options.headers.append({ QByteArrayLiteral("X-Corvane-Core"), version->toUtf8() });
    options.sendTimeout = options_.sendTimeout;
    options.receiveTimeout = options_.receiveTimeout;
    options.validateStatus = [](int) { return true; };

    const HttpResponse response = co_await api_->http().get(uri, std::move(options));
    switch (response.statusCode) {
    case 200:
        co_return parseSuccessResponse(response.body, uri.toString(QUrl::FullyEncoded), allowEmpty);
    case 404:
        co_return SubscriptionFetchResult::notFound();
    case 503:
        co_return SubscriptionFetchResult::serviceUnavailable();
    default:
        co_return SubscriptionFetchResult::networkError(S::serverReturnedHttp(response.statusCode));
    }
}

SubscriptionFetchResult SubscriptionRepository::parseSuccessResponse(
    const QByteArray &body, const QString &url, bool allowEmpty)
{
    const Json json = parseJson(body, "Subscription response");
    if (!json.is_object())
        return SubscriptionFetchResult::invalidResponse();

    const auto expiresText = json.find("expires_at");
    if (expiresText == json.end() || !expiresText->is_string())
        return SubscriptionFetchResult::invalidResponse();
    const auto expiresAt = StoredSubscription::parseInstant(QString::fromStdString(expiresText->get<std::string>()));
    if (!expiresAt)
        return SubscriptionFetchResult::invalidResponse();

    const auto entries = json.find("servers");
    if (entries == json.end() || !entries->is_array())
        return SubscriptionFetchResult::invalidResponse();
    if (entries->empty() && !allowEmpty)
        return SubscriptionFetchResult::invalidResponse();

    const auto labels = json.find("server_nodes");
    const Json *nodeLabels = labels != json.end() && labels->is_array() ? &*labels : nullptr;
    QStringList servers;
    ServerNodes serverNodes;
    for (size_t i = 0; i < entries->size(); ++i) {
        const Json &entry = (*entries)[i];
        QString link = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
        if (!entry.is_string() || !LinkScheme::detect(link).isLink()) {
            // Recorded for the logs screen only, not on the console.
            AppLogBuffer::instance().record(
                AppLogLevel::warning, QStringLiteral("Subscription: skipping unsupported server entry"));
            continue;
        }
        if (nodeLabels != nullptr && nodeLabels->size() > i && (*nodeLabels)[i].is_string()) {
            const QString label = QString::fromStdString((*nodeLabels)[i].get<std::string>()).trimmed();
            if (!label.isEmpty())
                serverNodes.insert(ServerMapper::canonical(link), label);
        }
        servers.append(std::move(link));
    }

    const auto bytes = [&](const char *key) -> std::optional<qint64> {
        const auto member = json.find(key);
        return member == json.end() ? std::nullopt : StoredSubscription::parseOptionalBytes(*member);
    };
    return SubscriptionFetchResult::success(
        StoredSubscription(std::move(servers), *expiresAt, SubscriptionSource::subscription, url,
            bytes("traffic_limit_bytes"), bytes("traffic_used_bytes"), std::move(serverNodes)));
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::doRefreshFromSavedUrl()
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current || !current->sourceUrl() || current->sourceUrl()->isEmpty())
        co_return SubscriptionFetchResult::networkError(S::subscriptionUrlMissing());
    const QString url = *current->sourceUrl();

    SubscriptionFetchResult result = co_await fetchParsed(url, true);
    if (result.status() == SubscriptionFetchStatus::success) {
        const std::optional<StoredSubscription> latest = co_await getCurrent();
        // The user may have switched to another subscription while this one was on its way.
        if (latest && latest->sourceUrl() == url) {
            const StoredSubscription &fetched = *result.subscription();
            lastKnownExpired_ = fetched.isExpired();
            if (fetched.servers().isEmpty()) {
                co_await save(fetched.withServers(latest->servers(), latest->serverNodes()));
                co_return SubscriptionFetchResult::invalidResponse();
            }
            co_await save(fetched);
        }
        co_return result;
    }

    const std::optional<StoredSubscription> latest = co_await getCurrent();
    lastKnownExpired_ = latest ? std::optional<bool>(latest->isExpired()) : std::nullopt;
    Q_EMIT changes();
    co_return result;
}

int SubscriptionRepository::indexOfId(const StoredSubscription &record, const QString &id)
{
    if (id.trimmed().isEmpty())
        return -1;
    const QStringList &servers = record.servers();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const auto server = ServerMapper::fromConfigUrl(servers[i], record.serverNodes());
        if (server && server->id() == id)
            return int(i);
    }
    return -1;
}

QDateTime SubscriptionRepository::maxDate(const QDateTime &a, const QDateTime &b)
{
    return a < b ? b : a;
}

} // namespace corvane
