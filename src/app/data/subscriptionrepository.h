#pragma once

#include "app/data/storedsubscription.h"
#include "app/data/subscriptionfetchresult.h"
#include "app/data/trafficquota.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class ApiClient;
class LocalDataSource;
class SubscriptionResponse;

enum class AppendServerStatus { added, duplicate };

// The server catalogue: fetched from a subscription service or built from links the user added,
// kept as one JSON record under "subscription_json". Every stored change, and every failed
// refresh, is announced on `changes` so that the selection state can reload.
//
// Subscription addresses carry the user's key: they are logged by scheme and host only.
class SubscriptionRepository : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The whole exchange, from sending to the parsed answer.
        std::chrono::milliseconds requestLimit { 15000 };
        std::chrono::milliseconds sendTimeout { 15000 };
        std::chrono::milliseconds receiveTimeout { 15000 };
        // Largest answer accepted: a subscription of 50,000 servers is about 25 MB.
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
    };

    SubscriptionRepository(std::shared_ptr<LocalDataSource> local, std::shared_ptr<ApiClient> api);
    SubscriptionRepository(std::shared_ptr<LocalDataSource> local, std::shared_ptr<ApiClient> api, Options options);

    // A subscription the user entered. Success replaces the whole stored catalogue (servers added
    // by hand included); "not found" deletes it; other outcomes change nothing. Never raises for
    // network or body failures, only when storing fails.
    QCoro::Task<SubscriptionFetchResult> fetchFromUrl(QString url);
    // Fetches the stored subscription address again. Calls made while one runs share its request
    // and its result. An answer without servers updates expiry and traffic but keeps the list; a
    // "not found" keeps everything.
    QCoro::Task<SubscriptionFetchResult> refreshFromSavedUrl();
    // refreshFromSavedUrl, then the quota of whatever is stored.
    QCoro::Task<TrafficQuota> refreshTraffic();

    // None when nothing is stored, or when the stored text cannot be read (it is then left as
    // it is, for a later fetch to overwrite).
    QCoro::Task<std::optional<StoredSubscription>> getCurrent();
    QCoro::Task<> save(StoredSubscription record);
    // Forgets the catalogue and the selected server.
    QCoro::Task<> clear();

    // Adds a link at the end, unless it names a server that is already there. Manual
    // catalogues get at least one more day before they expire.
    QCoro::Task<AppendServerStatus> appendServer(QString link);
    // Starts a manual catalogue with this one link.
    QCoro::Task<StoredSubscription> saveManualServer(QString link);
    // Puts `newLink` in place of the server with that id; false when there is no such server.
    QCoro::Task<bool> replaceServer(QString serverId, QString newLink);
    // Puts a link back at `index` (the end for a negative index or past the end), unless the
    // exact text is already there.
    QCoro::Task<> insertServerAt(int index, QString link);
    // The position the server had, or -1.
    QCoro::Task<int> removeServer(QString serverId);

    // Whether the subscription was expired when it was last fetched or refreshed; none before.
    std::optional<bool> lastKnownExpired() const { return lastKnownExpired_; }

    // The address as logs may show it: scheme and host, never path or query.
    static QString loggableAddress(const QUrl &url);

Q_SIGNALS:
    // A stored change (save, clear) or a failed refresh.
    void changes();
    // A subscription the user gave was fetched and stored in place of the catalogue.
    void subscriptionImported(const corvane::StoredSubscription &subscription);

private:
    struct PendingRefresh;

    QCoro::Task<SubscriptionFetchResult> fetchParsed(QString url, bool allowEmpty);
    QCoro::Task<SubscriptionFetchResult> request(QUrl uri, bool allowEmpty);
    // Logs what reading the answer found and gives the result it stands for.
    static SubscriptionFetchResult parseSuccessResponse(const SubscriptionResponse &read);
    QCoro::Task<SubscriptionFetchResult> doRefreshFromSavedUrl();
    // The position of the first link with that id, or -1; looked for on a worker thread, as
    // it may map the whole catalogue.
    static QCoro::Task<int> indexOfId(StoredSubscription record, QString id);
    static QDateTime maxDate(const QDateTime &a, const QDateTime &b);

    std::shared_ptr<LocalDataSource> local_;
    std::shared_ptr<ApiClient> api_;
    Options options_;
    std::shared_ptr<PendingRefresh> refreshInFlight_;
    std::optional<bool> lastKnownExpired_;
};

} // namespace corvane
