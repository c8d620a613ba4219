#pragma once

#include "app/data/storedsubscription.h"

#include <QString>

#include <optional>

namespace corvane {

enum class TrafficQuotaKind { unknown, unlimited, limited };

// The traffic figures of the stored catalogue as the traffic block shows them. An immutable
// value; the unknown quota has both figures 0.
class TrafficQuota
{
public:
    static constexpr qint64 bytesPerGiB = 1073741824;
    // 0.005 GiB: below this the quota counts as used up.
    static constexpr qint64 exhaustedBelowBytes = 5368709;

    TrafficQuota() = default;
    TrafficQuota(TrafficQuotaKind kind, qint64 trafficUsedBytes, qint64 trafficLimitBytes);

    static TrafficQuota fromSubscription(const std::optional<StoredSubscription> &subscription);
    // No limit: unknown. Limit 0: unlimited. A missing or negative used figure counts as 0.
    static TrafficQuota fromBytes(std::optional<qint64> limit, std::optional<qint64> used);
    // "1.50 GiB": two decimals; 0 for anything not positive.
    static QString formatGiB(qint64 bytes);

    TrafficQuotaKind kind() const { return kind_; }
    qint64 trafficUsedBytes() const { return trafficUsedBytes_; }
    qint64 trafficLimitBytes() const { return trafficLimitBytes_; }

    qint64 remainingBytes() const;
    double usedFraction() const;
    bool isExhausted() const;
    bool isRunningLow() const;
    QString limitLabel() const { return formatGiB(trafficLimitBytes_); }
    QString usedLabel() const { return formatGiB(trafficUsedBytes_); }
    QString remainingLabel() const { return formatGiB(remainingBytes()); }

    bool operator==(const TrafficQuota &) const = default;

private:
    TrafficQuotaKind kind_ = TrafficQuotaKind::unknown;
    qint64 trafficUsedBytes_ = 0;
    qint64 trafficLimitBytes_ = 0;
};

} // namespace corvane
