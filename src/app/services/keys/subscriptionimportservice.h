#pragma once

#include "app/data/subscriptionfetchresult.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

class ServerSelectionBloc;
class SubscriptionRepository;
class TrafficCubit;

// Imports a subscription the user gave (pasted key or deep link) and brings the states that
// follow the catalogue up to date. `isImporting` drives the import overlay (through
// SubscriptionImportView).
class SubscriptionImportService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)

public:
    SubscriptionImportService(std::shared_ptr<SubscriptionRepository> repository,
        std::shared_ptr<ServerSelectionBloc> selection, std::shared_ptr<TrafficCubit> traffic,
        QObject *parent = nullptr);

    bool isImporting() const { return isImporting_; }

    // Fetches `url`; success replaces the stored catalogue, "not found" clears it. On success the
    // selection reloads, the traffic block shows the stored quota and a forced traffic refresh
    // starts without being waited for. Raises only what the repository raises (storage
    // failures); isImporting is false again either way.
    QCoro::Task<SubscriptionFetchResult> importSubscription(QString url);

Q_SIGNALS:
    void isImportingChanged(bool isImporting);

private:
    void setImporting(bool importing);

    std::shared_ptr<SubscriptionRepository> repository_;
    std::shared_ptr<ServerSelectionBloc> selection_;
    std::shared_ptr<TrafficCubit> traffic_;
    bool isImporting_ = false;
};

} // namespace corvane
