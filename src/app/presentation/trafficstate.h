#pragma once

#include "app/data/trafficquota.h"

#include <QObject>

#include <optional>

namespace corvane {

// The traffic block's state: the quota of the stored subscription and whether fresh figures
// are being fetched. An immutable value; TrafficCubit replaces it whole.
class TrafficState
{
    Q_GADGET

public:
    // Arguments of copyWith; fields left out keep their value.
    struct Changes
    {
        std::optional<TrafficQuota> quota = std::nullopt;
        std::optional<bool> isRefreshing = std::nullopt;
    };

    // The unknown quota, not refreshing.
    TrafficState() = default;
    TrafficState(TrafficQuota quota, bool isRefreshing)
        : quota_(quota)
        , isRefreshing_(isRefreshing)
    { }

    const TrafficQuota &quota() const { return quota_; }
    bool isRefreshing() const { return isRefreshing_; }

    TrafficState copyWith(const Changes &changes) const
    {
        return TrafficState(changes.quota.value_or(quota_), changes.isRefreshing.value_or(isRefreshing_));
    }

    bool operator==(const TrafficState &) const = default;

private:
    TrafficQuota quota_;
    bool isRefreshing_ = false;
};

} // namespace corvane
