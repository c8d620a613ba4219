#include "app/presentation/trafficcubit.h"

#include "app/data/subscriptionrepository.h"
#include "base/async.h"
#include "base/logservice.h"

#include <QPointer>

namespace corvane {

TrafficCubit::TrafficCubit(std::shared_ptr<SubscriptionRepository> repository, QObject *parent)
    : QObject(parent)
    , repository_(std::move(repository))
{
    // A newly imported subscription brings its own quota: shown at once, before the import
    // returns, then refreshed in the background.
    if (repository_) {
        connect(repository_.get(), &SubscriptionRepository::subscriptionImported, this,
            [this](const StoredSubscription &subscription) { showImported(subscription); });
    }
}

void TrafficCubit::showImported(const StoredSubscription &subscription)
{
    if (closed_)
        return;
    emitState(state_.copyWith({ .quota = TrafficQuota::fromSubscription(subscription) }));
    fireAndForget(refresh(true));
}

QCoro::Task<> TrafficCubit::load()
{
    QPointer<TrafficCubit> self(this);
    std::shared_ptr<SubscriptionRepository> repository = repository_;
    const std::optional<StoredSubscription> record = co_await repository->getCurrent();
    if (!self)
        co_return;
    emitState(state_.copyWith({ .quota = TrafficQuota::fromSubscription(record) }));
}

QCoro::Task<> TrafficCubit::refresh(bool force)
{
    if (state_.isRefreshing() && !force)
        co_return;
    emitState(state_.copyWith({ .isRefreshing = true }));

    QPointer<TrafficCubit> self(this);
    std::shared_ptr<SubscriptionRepository> repository = repository_;
    std::optional<TrafficQuota> quota;
    try {
        quota = co_await repository->refreshTraffic();
    } catch (...) {
        // Only storing the refreshed record can fail here. Without this the block would spin
        // until the next forced refresh.
        logger().error(
            lc::traffic, QStringLiteral("Traffic refresh failed"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    if (!self)
        co_return;
    emitState(state_.copyWith({ .quota = quota, .isRefreshing = false }));
}

void TrafficCubit::close()
{
    closed_ = true;
}

void TrafficCubit::emitState(const TrafficState &next)
{
    if (closed_ || next == state_)
        return;
    state_ = next;
    Q_EMIT stateChanged(state_);
}

} // namespace corvane
