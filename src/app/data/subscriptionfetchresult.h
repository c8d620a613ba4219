#pragma once

#include "app/data/storedsubscription.h"

#include <QString>

#include <optional>

namespace corvane {

enum class SubscriptionFetchStatus { success, notFound, serviceUnavailable, networkError, invalidResponse };

// The status as log lines name it: "SubscriptionFetchStatus.networkError".
QString subscriptionFetchStatusText(SubscriptionFetchStatus status);

// The outcome of fetching or refreshing a subscription. Failures carry a message for the user,
// in the language of the moment the result was made.
class SubscriptionFetchResult
{
public:
    static SubscriptionFetchResult success(StoredSubscription subscription);
    // "Key not found. Get a new key."
    static SubscriptionFetchResult notFound();
    // "The service is temporarily unavailable."
    static SubscriptionFetchResult serviceUnavailable();
    // By default "Failed to get a key. Check your internet connection."
    static SubscriptionFetchResult networkError(std::optional<QString> message = std::nullopt);
    // By default "The service returned invalid data."
    static SubscriptionFetchResult invalidResponse(std::optional<QString> message = std::nullopt);

    SubscriptionFetchStatus status() const { return status_; }
    bool isSuccess() const { return status_ == SubscriptionFetchStatus::success; }
    // Only for `success`.
    const std::optional<StoredSubscription> &subscription() const { return subscription_; }
    // None for `success`.
    const std::optional<QString> &message() const { return message_; }

    bool operator==(const SubscriptionFetchResult &) const = default;

private:
    SubscriptionFetchResult(
        SubscriptionFetchStatus status, std::optional<StoredSubscription> subscription, std::optional<QString> message);

    SubscriptionFetchStatus status_;
    std::optional<StoredSubscription> subscription_;
    std::optional<QString> message_;
};

} // namespace corvane
