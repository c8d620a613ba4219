/*
 * Presents the shared TrafficCubit to QML as plain properties and two calls. Nothing is cached
 * here: getters read the cubit's state afresh, and a state change is passed on as one changed
 * signal that makes the bindings read again. With a null cubit the getters fall back to a default
 * TrafficState, and load and refresh do nothing.
 */
#include "app/presentation/trafficcubitqml.h"

#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

namespace corvane {

TrafficCubitQml::TrafficCubitQml(std::shared_ptr<TrafficCubit> cubit, QObject *parent)
    : QObject(parent)
    , cubit_(std::move(cubit))
{
    if (cubit_)
        connect(cubit_.get(), &TrafficCubit::stateChanged, this, &TrafficCubitQml::changed);
}

TrafficCubitQml *TrafficCubitQml::create(QQmlEngine *, QJSEngine *)
{
    std::shared_ptr<TrafficCubit> cubit;
    try {
        cubit = services().get<TrafficCubit>();
    } catch (...) {
        logger().error(lc::traffic, QStringLiteral("TrafficCubit is not available to QML"), ErrorInfo::fromCurrentException());
    }
    // Reached after a failed lookup too, with a null cubit, so QML still gets its singleton.
    return new TrafficCubitQml(std::move(cubit));
}

QString TrafficCubitQml::quotaKind() const
{
    switch (state().quota().kind()) {
    case TrafficQuotaKind::unlimited:
        return QStringLiteral("unlimited");
    case TrafficQuotaKind::limited:
        return QStringLiteral("limited");
    case TrafficQuotaKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void TrafficCubitQml::load()
{
    if (cubit_)
        fireAndForget(cubit_->load());
}

void TrafficCubitQml::refresh(bool force)
{
    if (cubit_)
        fireAndForget(cubit_->refresh(force));
}

} // namespace corvane
