/*
 * Answers QML from its own copy of the TrafficCubit state. The constructor takes the current state
 * and subscribes, and from then on setState is the one way the copy changes. load and refresh
 * return nothing to QML; their effect arrives through the cubit's stateChanged.
 */
#include "app/presentation/views/trafficview.h"

#include "base/async.h"
#include "app/presentation/trafficcubit.h"
#include "app/presentation/viewbridge.h"

namespace corvane {

TrafficView::TrafficView(std::shared_ptr<TrafficCubit> cubit, QObject *parent)
    : QObject(parent)
    , cubit_(std::move(cubit))
{
    if (!cubit_)
        return;
    // Copied without emitting changed, since nothing can be connected to this object yet.
    state_ = cubit_->state();
    connect(cubit_.get(), &TrafficCubit::stateChanged, this, &TrafficView::setState);
}

TrafficView *TrafficView::create(QQmlEngine *, QJSEngine *)
{
    return new TrafficView(serviceForView<TrafficCubit>("Traffic"));
}

TrafficView::QuotaKind TrafficView::quotaKind() const
{
    switch (state_.quota().kind()) {
    case TrafficQuotaKind::unlimited:
        return QuotaKind::Unlimited;
    case TrafficQuotaKind::limited:
        return QuotaKind::Limited;
    case TrafficQuotaKind::unknown:
        break;
    }
    return QuotaKind::Unknown;
}

void TrafficView::load()
{
    if (cubit_)
        fireAndForget(cubit_->load());
}

void TrafficView::refresh(bool force)
{
    if (cubit_)
        fireAndForget(cubit_->refresh(force));
}

void TrafficView::setState(const TrafficState &state)
{
    // Equal states are dropped. The same quota with isRefreshing going from false to true still
    // differs, so it does emit.
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT changed();
}

} // namespace corvane
