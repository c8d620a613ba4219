/*
 * Sorts raw limit and used figures into unknown, unlimited or limited, and derives what is left,
 * the share used and the two warning states from them. The kind decides first in each derived
 * figure, because the byte counts alone are ambiguous: a limit of 0 is stored for both unknown and
 * unlimited.
 */
#include "app/data/trafficquota.h"

#include <algorithm>
#include <cmath>

namespace corvane {

TrafficQuota::TrafficQuota(TrafficQuotaKind kind, qint64 trafficUsedBytes, qint64 trafficLimitBytes)
    : kind_(kind)
    , trafficUsedBytes_(trafficUsedBytes)
    , trafficLimitBytes_(trafficLimitBytes)
{ }

TrafficQuota TrafficQuota::fromSubscription(const std::optional<StoredSubscription> &subscription)
{
    if (!subscription)
        return {};
    return fromBytes(subscription->trafficLimitBytes(), subscription->trafficUsedBytes());
}

TrafficQuota TrafficQuota::fromBytes(std::optional<qint64> limit, std::optional<qint64> used)
{
    if (!limit)
        return {};
    const qint64 usedBytes = used && *used > 0 ? *used : 0;
    if (*limit == 0)
        return TrafficQuota(TrafficQuotaKind::unlimited, usedBytes, 0);
    return TrafficQuota(TrafficQuotaKind::limited, usedBytes, *limit);
}

QString TrafficQuota::formatGiB(qint64 bytes)
{
    const double gib = bytes > 0 ? double(bytes) / double(bytesPerGiB) : 0.0;
    return QString::number(gib, 'f', 2) + QStringLiteral(" GiB");
}

qint64 TrafficQuota::remainingBytes() const
{
    // The 0 given here means "no figure", so callers must look at the kind before taking it as
    // used up.
    if (kind_ != TrafficQuotaKind::limited)
        return 0;
    // Use beyond the limit counts as nothing left, not as a negative rest.
    return std::max<qint64>(trafficLimitBytes_ - trafficUsedBytes_, 0);
}

double TrafficQuota::usedFraction() const
{
    switch (kind_) {
    case TrafficQuotaKind::unlimited:
        return 1.0;
    case TrafficQuotaKind::unknown:
        return 0.0;
    case TrafficQuotaKind::limited:
        break;
    }
    const double fraction = double(trafficUsedBytes_) / double(trafficLimitBytes_);
    // 0 used of a limit of 0, possible through the public constructor, divides to NaN, which clamp
    // would let through.
    if (std::isnan(fraction))
        return 0.0;
    return std::clamp(fraction, 0.0, 1.0);
}

bool TrafficQuota::isExhausted() const
{
    return kind_ == TrafficQuotaKind::limited && remainingBytes() < exhaustedBelowBytes;
}

bool TrafficQuota::isRunningLow() const
{
    // With 10 GiB allowed and 9.5 used, 0.5 GiB remains: running low, not exhausted. The shared
    // threshold keeps the two states from overlapping.
    const qint64 remaining = remainingBytes();
    return kind_ == TrafficQuotaKind::limited && remaining >= exhaustedBelowBytes && remaining < bytesPerGiB;
}

} // namespace corvane
