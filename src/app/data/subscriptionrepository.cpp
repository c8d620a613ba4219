/*
 * Keeps the stored server catalogue: fetches it from a subscription address, refreshes it from the
 * saved address and edits its links one at a time. An edit reads the record with getCurrent(),
 * builds a new immutable one and hands it to save(), which writes it and emits changes(). Fetches
 * run through fetchParsed(), request() and parseSuccessResponse(), which turn HTTP statuses, HTTP
 * errors and bad answers into a SubscriptionFetchResult. Parsing, serializing and id lookups run
 * on worker threads, while logging, signals and member state stay with the coroutine. Concurrent
 * refreshes share one PendingRefresh.
 */
#include "app/data/subscriptionrepository.h"

#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/data/backgroundwork.h"
#include "app/data/coreversion.h"
#include "app/data/linkscheme.h"
#include "app/data/localdatasource.h"
#include "app/data/servercatalog.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionresponse.h"
#include "app/platform/http/apiclient.h"
#include "base/logservice.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

using Json = StoredSubscription::Json;

// One day, the rolling lifetime that a manual catalogue gets when it is made and again when a link
// is appended.
constexpr qint64 manualLifetimeSeconds = 86400;

// The stored record as read on a worker thread: the record, or why it could not be read.
struct StoredRead
{
    // Test this and not failure to learn whether the read worked, since an exception may carry an
    // empty text.
    std::optional<StoredSubscription> record;
    std::string failure;
};

// Runs on a worker thread, so a fault is handed back as text and getCurrent() does the logging
// after it resumes.
StoredRead readStored(const QString &text)
{
    StoredRead read;
    try {
        read.record = StoredSubscription::fromJsonText(text);
    } catch (const std::exception &e) {
        read.failure = e.what();
    }
    return read;
}

// Each skipped entry gets its line, up to a point: an answer of a million nulls must not flood
// the console and the log buffer.
void logSkippedEntries(qsizetype count)
{
    // With 53 skipped entries this gives 50 equal lines and then one that says 3 more were
    // skipped; with exactly 50 there is no closing line.
    constexpr qsizetype lineLimit = 50;
    for (qsizetype i = 0; i < std::min(count, lineLimit); ++i)
        logger().warning(lc::catalogue, QStringLiteral("Subscription: skipping unsupported server entry"));
    if (count > lineLimit)
        logger().warning(lc::catalogue, QStringLiteral("Subscription: skipped %1 more unsupported server entries").arg(count - lineLimit));
}

// Fractions survive and whole seconds lose their decimals: 1500 ms gives "1.5" and 15000 ms gives
// "15".
QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0);
}

} // namespace

// One running refresh, owned jointly by the coroutine that does the work and the callers waiting
// on it. Either result or error is set before done fires, so a woken caller finds one of the two.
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

// Leaves out user info, port, path and query, so log lines built with it name just the scheme and
// the host.
QString SubscriptionRepository::loggableAddress(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchFromUrl(QString url)
{
    SubscriptionFetchResult result = co_await fetchParsed(url, false);
    if (result.status() == SubscriptionFetchStatus::success) {
        // Set before save(), because save() emits changes() and a listener that asks about expiry
        // should see the new state. subscriptionImported follows once the record is written.
        lastKnownExpired_ = result.subscription()->isExpired();
        co_await save(*result.subscription());
        Q_EMIT subscriptionImported(*result.subscription());
    } else if (result.status() == SubscriptionFetchStatus::notFound) {
        // A key that is not found removes the stored record here, whereas a refresh with the same
        // answer leaves it in place. Other failures leave it alone in both.
        co_await clear();
    }
    co_return result;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::refreshFromSavedUrl()
{
    // A refresh already under way is joined, not repeated: the caller takes a share of its
    // PendingRefresh and waits for the same outcome.
    std::shared_ptr<PendingRefresh> pending = refreshInFlight_;
    if (!pending) {
        pending = std::make_shared<PendingRefresh>();
        // Must come before the coroutine starts. A QCoro task runs at once up to its first
        // suspension, so a refresh that finished early would otherwise be registered after its own
        // cleanup and be joined by later callers for good.
        refreshInFlight_ = pending;
        // Holds the repository weakly: one destroyed during the refresh ends it quietly.
        fireAndForget([](QPointer<SubscriptionRepository> self, std::shared_ptr<PendingRefresh> shared) -> QCoro::Task<> {
            // The pointers come in as parameters, not captures: parameters are copied into the
            // coroutine frame, while captures would die with the temporary lambda at the first
            // suspension.
            try {
                SubscriptionFetchResult result = co_await self->doRefreshFromSavedUrl();
                shared->result = std::move(result);
            } catch (...) {
                shared->error = std::current_exception();
            }
            // Deregistered before done fires, so that a caller which is woken and asks for another
            // refresh starts a new one instead of joining this finished one.
            if (self && self->refreshInFlight_ == shared)
                self->refreshInFlight_.reset();
            shared->done.fire();
        }(QPointer<SubscriptionRepository>(this), pending));
    }
    co_await pending->done.wait();
    // An exception, such as a settings store that cannot be read, reaches each caller that shared
    // the refresh.
    if (pending->error)
        std::rethrow_exception(pending->error);
    // Through a const reference: QCoro moves from a non-const lvalue given to co_return, and
    // every caller that shared this refresh needs the result.
    const SubscriptionFetchResult &shared = *pending->result;
    co_return shared;
}

// The outcome of the refresh is ignored: the quota comes from whatever is stored afterwards. After
// a failed request these are the last saved figures, and after an answer without servers they are
// the new ones, since that case still saves the traffic.
QCoro::Task<TrafficQuota> SubscriptionRepository::refreshTraffic()
{
    co_await refreshFromSavedUrl();
    co_return TrafficQuota::fromSubscription(co_await getCurrent());
}

// None stands alike for no stored text, an empty text and a record that cannot be read; only the
// unreadable ones are logged.
QCoro::Task<std::optional<StoredSubscription>> SubscriptionRepository::getCurrent()
{
    std::optional<QString> text;
    try {
        // A value of another type is an unreadable record too; a store that cannot be read at
        // all is the caller's failure.
        text = co_await local_->getSubscriptionJson();
    } catch (const PreferenceTypeError &) {
        logger().error(lc::catalogue, QStringLiteral("Stored subscription is unreadable; keeping it as is"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
        co_return std::nullopt;
    }
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // Large catalogues are read off the UI thread so that the window keeps drawing.
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<StoredRead> reading = BackgroundWork::result([stored = *text] { return readStored(stored); });
    StoredRead read = co_await std::move(reading);
    if (!read.record) {
        logger().error(lc::catalogue, QStringLiteral("Stored subscription is unreadable; keeping it as is"),
            ErrorInfo::fromText(QString::fromStdString(read.failure), QStringLiteral("SubscriptionFormatError")),
            StackTrace::current());
        co_return std::nullopt;
    }
    co_return std::move(read.record);
}

// Replaces the whole stored record and emits changes() after the write, so listeners that read the
// store again get the new text. Exceptions from serializing or writing pass to the caller, and
// then no signal is sent.
QCoro::Task<> SubscriptionRepository::save(StoredSubscription record)
{
    // Writing tens of thousands of links takes a while: off the UI thread. A named task: g++ 12
    // destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> writing
        = BackgroundWork::result([record] { return QString::fromStdString(record.toJson().dump()); });
    const QString text = co_await std::move(writing);
    QPointer<SubscriptionRepository> self(this);
    // The local copy keeps the data source alive until the write ends, even if the repository is
    // destroyed meanwhile; self then tells whether the signal can still be emitted.
    const std::shared_ptr<LocalDataSource> local = local_;
    co_await local->setSubscriptionJson(text);
    if (self)
        Q_EMIT changes();
}

QCoro::Task<> SubscriptionRepository::clear()
{
    co_await local_->removeSubscriptionJson();
    Q_EMIT changes();
}

// Adds the link at the end of the current catalogue, or starts a manual catalogue with it when
// getCurrent() gives none. A duplicate leaves the store untouched and emits nothing.
QCoro::Task<AppendServerStatus> SubscriptionRepository::appendServer(QString link)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current) {
        co_await saveManualServer(link);
        co_return AppendServerStatus::added;
    }

    bool duplicate = false;
    // Links that map to a server are compared by server id, so two different spellings with the
    // same id count as duplicates. A link that does not map has no id and is compared by its exact
    // text.
    if (const auto server = ServerMapper::fromStored(link, *current)) {
        // A named task: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<QList<Server>> mapping = ServerMapper::fromSubscriptionLater(*current);
        const QList<Server> catalogue = co_await std::move(mapping);
        duplicate = std::any_of(
            catalogue.begin(), catalogue.end(), [&](const Server &existing) { return existing.id() == server->id(); });
    } else {
        duplicate = current->servers().contains(link);
    }
    if (duplicate)
        co_return AppendServerStatus::duplicate;

    // A catalogue with a source address keeps the expiry it was given. Otherwise the expiry moves
    // to a day from now but never backwards: at Monday 10:00, one of Monday 18:00 becomes Tuesday
    // 10:00, while one of Wednesday stays.
    const QDateTime expiresAt = current->sourceUrl()
        ? current->expiresAt()
        : maxDate(current->expiresAt(), QDateTime::currentDateTimeUtc().addSecs(manualLifetimeSeconds));
    QStringList servers = current->servers();
    servers.append(link);
    // The full constructor is used because withServers() cannot change the expiry.
    co_await save(StoredSubscription(std::move(servers), expiresAt, current->source(), current->sourceUrl(),
        current->trafficLimitBytes(), current->trafficUsedBytes(), current->serverNodes()));
    co_return AppendServerStatus::added;
}

// Writes a record with this single link over whatever is stored, with no source address, traffic
// figures or labels.
QCoro::Task<StoredSubscription> SubscriptionRepository::saveManualServer(QString link)
{
    StoredSubscription record(QStringList { link }, QDateTime::currentDateTimeUtc().addSecs(manualLifetimeSeconds),
        SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt);
    co_await save(record);
    co_return record;
}

// Swaps the link in place, so the server keeps its position in the catalogue. Gives false, with
// nothing written, when there is no record or no server has the id.
QCoro::Task<bool> SubscriptionRepository::replaceServer(QString serverId, QString newLink)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current)
        co_return false;
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<int> finding = indexOfId(*current, serverId);
    const int index = co_await std::move(finding);
    if (index < 0)
        co_return false;

    QStringList servers = current->servers();
    const QString oldLink = servers[index];
    servers[index] = newLink;
    std::optional<ServerNodes> nodes;
    // The old label stays too: another stored copy of the old link may still use it.
    if (const auto label = current->serverNodes().constFind(ServerMapper::canonical(oldLink));
        label != current->serverNodes().constEnd()) {
        // Labels are looked up by canonical link, so the label must be entered again under the new
        // link or the replaced server would lose it. When the old link has no label, nodes stays
        // none and withServers() keeps the labels as they are.
        nodes = current->serverNodes();
        nodes->insert(ServerMapper::canonical(newLink), *label);
    }
    co_await save(current->withServers(std::move(servers), std::move(nodes)));
    co_return true;
}

QCoro::Task<> SubscriptionRepository::insertServerAt(int index, QString link)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    // Compares exact texts, not server ids as appendServer() does. A link already present is left
    // where it is.
    if (!current || current->servers().contains(link))
        co_return;
    QStringList servers = current->servers();
    // Out of range positions go to the end: with 3 servers, -1 and 7 both give 3, while 0 puts the
    // link first.
    const qsizetype position = index < 0 ? servers.size() : std::min<qsizetype>(index, servers.size());
    servers.insert(position, link);
    co_await save(current->withServers(std::move(servers)));
}

// Gives the index the link had, which insertServerAt() accepts to put it back, or -1 when nothing
// was removed. Labels are kept, so a link put back finds its own again.
QCoro::Task<int> SubscriptionRepository::removeServer(QString serverId)
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!current)
        co_return -1;
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<int> finding = indexOfId(*current, serverId);
    const int index = co_await std::move(finding);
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
    // Tolerant parsing accepts a relative text such as "host/key" as a valid URL with just a path,
    // hence the separate checks for scheme and host.
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty())
        co_return SubscriptionFetchResult::invalidResponse(S::invalidLink());

    try {
        SubscriptionFetchResult result = co_await request(uri, allowEmpty);
        co_return result;
    } catch (const HttpError &error) {
        // A total timeout ends as a network error and an oversized body as invalid data. Other
        // HTTP errors are logged here and fall through to the network error at the end.
        if (error.type() == HttpErrorType::totalTimeout) {
            // The client has aborted the request: nothing keeps downloading behind our back.
            logger().warning(lc::catalogue, QStringLiteral("Subscription request timed out after ")
                + secondsText(options_.requestLimit) + QStringLiteral("s: ") + loggableAddress(uri));
            co_return SubscriptionFetchResult::networkError();
        }
        if (error.type() == HttpErrorType::bodyTooLarge) {
            logger().warning(lc::catalogue, QStringLiteral("Subscription answer is larger than %1 bytes: ")
                                 .arg(options_.maxBodyBytes)
                + loggableAddress(uri));
            co_return SubscriptionFetchResult::invalidResponse();
        }
        if (error.isTimeout())
            logger().warning(lc::catalogue, QStringLiteral("Subscription request timed out"), ErrorInfo::fromCurrentException());
        else
            logger().error(lc::catalogue, QStringLiteral("Subscription request failed"), ErrorInfo::fromCurrentException(),
                StackTrace::current());
    } catch (...) {
        // Anything that is not an HttpError counts as a fault in the answer, so the user is told
        // of invalid data and not of a connection problem.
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
    options.totalTimeout = options_.requestLimit;
    options.maxBodyBytes = options_.maxBodyBytes;
    // Accepts all statuses, so that 404 and 503 arrive as responses and reach the switch below
    // instead of failing the request.
    options.validateStatus = [](int) { return true; };

    const HttpResponse response = co_await api_->http().get(uri, std::move(options));
    if (response.statusCode == 200) {
        // Large answers are read off the UI thread so that the window keeps drawing. A named
        // task: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<SubscriptionResponse> reading
            = BackgroundWork::result([body = response.body, url = uri.toString(QUrl::FullyEncoded), allowEmpty] {
                  return SubscriptionResponse::read(body, url, allowEmpty);
              });
        const SubscriptionResponse read = co_await std::move(reading);
        co_return parseSuccessResponse(read);
    }
    switch (response.statusCode) {
    case 404:
        co_return SubscriptionFetchResult::notFound();
    case 503:
        co_return SubscriptionFetchResult::serviceUnavailable();
    default:
        co_return SubscriptionFetchResult::networkError(S::serverReturnedHttp(response.statusCode));
    }
}

// Runs after the worker is done and does the logging for it. A wrong shape gets no line of its
// own, and an answer that reports no problem but has no record is still refused.
SubscriptionFetchResult SubscriptionRepository::parseSuccessResponse(const SubscriptionResponse &read)
{
    logSkippedEntries(read.skippedEntries);
    switch (read.problem) {
    case SubscriptionResponse::Problem::none:
        break;
    case SubscriptionResponse::Problem::unreadableJson:
        logger().error(lc::catalogue, QStringLiteral("Subscription parsing failed"),
            ErrorInfo::fromText(QString::fromStdString(read.detail), QStringLiteral("SubscriptionFormatError")),
            StackTrace::current());
        return SubscriptionFetchResult::invalidResponse();
    case SubscriptionResponse::Problem::unstorableExpiry:
        logger().warning(lc::catalogue, QStringLiteral("Subscription answer refused: ") + QString::fromStdString(read.detail));
        return SubscriptionFetchResult::invalidResponse();
    case SubscriptionResponse::Problem::wrongShape:
        return SubscriptionFetchResult::invalidResponse();
    }
    if (!read.record)
        return SubscriptionFetchResult::invalidResponse();
    return SubscriptionFetchResult::success(*read.record);
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::doRefreshFromSavedUrl()
{
    const std::optional<StoredSubscription> current = co_await getCurrent();
    // A manual catalogue has no address to ask, so it ends here without a request and without a
    // changes() signal.
    if (!current || !current->sourceUrl() || current->sourceUrl()->isEmpty())
        co_return SubscriptionFetchResult::networkError(S::subscriptionUrlMissing());
    const QString url = *current->sourceUrl();

    QPointer<SubscriptionRepository> self(this);
    SubscriptionFetchResult result = co_await fetchParsed(url, true);
    // The repository may be gone after the wait, so members may not be touched before this check.
    if (!self)
        co_return result;
    if (result.status() == SubscriptionFetchStatus::success) {
        const std::optional<StoredSubscription> latest = co_await getCurrent();
        // The user may have switched to another subscription while this one was on its way.
        if (latest && latest->sourceUrl() == url) {
            const StoredSubscription &fetched = *result.subscription();
            lastKnownExpired_ = fetched.isExpired();
            // An answer without servers must not wipe the list. With 3 links stored and 0
            // received, the saved record has the 3 old links and their labels but the new expiry
            // and traffic, and the caller still gets a failure.
            if (fetched.servers().isEmpty()) {
                co_await save(fetched.withServers(latest->servers(), latest->serverNodes()));
                co_return SubscriptionFetchResult::invalidResponse();
            }
            co_await save(fetched);
        }
        // When the stored address has changed meanwhile, the result is returned as a success
        // although nothing was saved.
        co_return result;
    }

    // Read again because the record may have changed during the request. Without one the expiry
    // state becomes unknown, not false.
    const std::optional<StoredSubscription> latest = co_await getCurrent();
    lastKnownExpired_ = latest ? std::optional<bool>(latest->isExpired()) : std::nullopt;
    // Nothing is saved on this path, so the signal that save() would send is sent here.
    Q_EMIT changes();
    co_return result;
}

// Maps the links in order on a worker thread and gives the index of the first with this id, or -1.
// A blank id gives -1 without mapping anything.
QCoro::Task<int> SubscriptionRepository::indexOfId(StoredSubscription record, QString id)
{
    if (id.trimmed().isEmpty())
        co_return -1;
    struct Found
    {
        int index = -1;
        qsizetype unparsable = 0;
    };
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<Found> looking = BackgroundWork::result([record = std::move(record), id] {
        Found found;
        const QStringList &servers = record.servers();
        for (qsizetype i = 0; i < servers.size(); ++i) {
            ServerCatalog::Outcome outcome = ServerCatalog::Outcome::mapped;
            const auto server = ServerCatalog::map(servers[i], record.serverNodes(), &outcome);
            // Counted here and logged after the wait. The search stops at a match, so unparsable
            // links behind it are not in the count.
            if (outcome == ServerCatalog::Outcome::unparsable)
                ++found.unparsable;
            if (server && server->id() == id) {
                found.index = int(i);
                break;
            }
        }
        return found;
    });
    const Found found = co_await std::move(looking);
    ServerMapper::logUnparsable(found.unparsable);
    co_return found.index;
}

// Gives a when both are equal.
QDateTime SubscriptionRepository::maxDate(const QDateTime &a, const QDateTime &b)
{
    return a < b ? b : a;
}

} // namespace corvane
