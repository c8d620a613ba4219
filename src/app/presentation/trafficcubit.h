#pragma once

#include "app/presentation/trafficstate.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

class StoredSubscription;
class SubscriptionRepository;

// Holds the traffic quota of the stored subscription and refreshes it from the subscription
// service. QML reaches the registry's instance through the singleton `TrafficCubit`
// (TrafficCubitQml).
class TrafficCubit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(corvane::TrafficState state READ state NOTIFY stateChanged)

public:
    explicit TrafficCubit(std::shared_ptr<SubscriptionRepository> repository, QObject *parent = nullptr);

    const TrafficState &state() const { return state_; }

    // Shows the quota of the stored record, without network.
    QCoro::Task<> load();
    // Fetches fresh figures. Ignored while a refresh runs unless `force`; a forced one shares the
    // repository's pending request. Never raises: a failure to store the refreshed record is
    // logged and leaves the quota as it was.
    QCoro::Task<> refresh(bool force = false);

    // After close the state no longer changes.
    void close();
    bool isClosed() const { return closed_; }

Q_SIGNALS:
    void stateChanged(const corvane::TrafficState &state);

private:
    void showImported(const StoredSubscription &subscription);
    void emitState(const TrafficState &next);

    std::shared_ptr<SubscriptionRepository> repository_;
    TrafficState state_;
    bool closed_ = false;
};

} // namespace corvane
