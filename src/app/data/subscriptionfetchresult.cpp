/*
 * Names fetch statuses for the log and builds fetch results so that status, record and message fit
 * together. The factories are the way to a result from outside the class, as the constructor is
 * private: success carries a record and no message, the four failures a message and no record.
 */
#include "app/data/subscriptionfetchresult.h"

#include "app/text/stringstable.h"

namespace corvane {

QString subscriptionFetchStatusText(SubscriptionFetchStatus status)
{
    // Stays "success" unless a case replaces it, so a status added to the enum without a case here
    // would be printed as success.
    const char *name = "success";
    switch (status) {
    case SubscriptionFetchStatus::success:
        break;
    case SubscriptionFetchStatus::notFound:
        name = "notFound";
        break;
    case SubscriptionFetchStatus::serviceUnavailable:
        name = "serviceUnavailable";
        break;
    case SubscriptionFetchStatus::networkError:
        name = "networkError";
        break;
    case SubscriptionFetchStatus::invalidResponse:
        name = "invalidResponse";
        break;
    }
    return QStringLiteral("SubscriptionFetchStatus.") + QLatin1String(name);
}

SubscriptionFetchResult::SubscriptionFetchResult(
    SubscriptionFetchStatus status, std::optional<StoredSubscription> subscription, std::optional<QString> message)
    : status_(status)
    , subscription_(std::move(subscription))
    , message_(std::move(message))
{ }

SubscriptionFetchResult SubscriptionFetchResult::success(StoredSubscription subscription)
{
    return { SubscriptionFetchStatus::success, std::move(subscription), std::nullopt };
}

SubscriptionFetchResult SubscriptionFetchResult::notFound()
{
    return { SubscriptionFetchStatus::notFound, std::nullopt, S::keyNotFound() };
}

SubscriptionFetchResult SubscriptionFetchResult::serviceUnavailable()
{
    return { SubscriptionFetchStatus::serviceUnavailable, std::nullopt, S::serviceUnavailable() };
}

SubscriptionFetchResult SubscriptionFetchResult::networkError(std::optional<QString> message)
{
    // The test is for presence, not content: an empty text that was passed in is kept, and the
    // default is used just for none.
    return { SubscriptionFetchStatus::networkError, std::nullopt,
        message ? std::move(message) : std::optional<QString>(S::networkErrorCheckInternet()) };
}

SubscriptionFetchResult SubscriptionFetchResult::invalidResponse(std::optional<QString> message)
{
    return { SubscriptionFetchStatus::invalidResponse, std::nullopt,
        message ? std::move(message) : std::optional<QString>(S::invalidServerData()) };
}

} // namespace corvane
