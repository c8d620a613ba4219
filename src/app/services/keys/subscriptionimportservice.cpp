/*
 * Wraps the repository's fetch in the isImporting flag, which goes up before the fetch and down on
 * success and failure alike; the result or the exception then passes on to the caller.
 */
#include "app/services/keys/subscriptionimportservice.h"

#include "app/data/subscriptionrepository.h"

namespace corvane {

SubscriptionImportService::SubscriptionImportService(std::shared_ptr<SubscriptionRepository> repository, QObject *parent)
    : QObject(parent)
    , repository_(std::move(repository))
{ }

QCoro::Task<SubscriptionFetchResult> SubscriptionImportService::importSubscription(QString url)
{
    setImporting(true);
    try {
        const SubscriptionFetchResult result = co_await repository_->fetchFromUrl(url);
        setImporting(false);
        co_return result;
    } catch (...) {
        setImporting(false);
        throw;
    }
}

void SubscriptionImportService::setImporting(bool importing)
{
    // Listeners hear only real changes of the value.
    if (isImporting_ == importing)
        return;
    isImporting_ = importing;
    Q_EMIT isImportingChanged(importing);
}

} // namespace corvane
