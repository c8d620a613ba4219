#pragma once

#include "app/data/subscriptionfetchresult.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

class SubscriptionRepository;

// Imports a subscription the user gave (pasted key or deep link). The states that follow the
// catalogue (the selection, the traffic quota) listen to the repository and update themselves.
// `isImporting` drives the import overlay (through SubscriptionImportView).
class SubscriptionImportService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)

public:
    explicit SubscriptionImportService(std::shared_ptr<SubscriptionRepository> repository, QObject *parent = nullptr);

    bool isImporting() const { return isImporting_; }

    // Fetches `url`; success replaces the stored catalogue, "not found" clears it. Raises only
    // what the repository raises (storage failures); isImporting is false again either way.
    QCoro::Task<SubscriptionFetchResult> importSubscription(QString url);

Q_SIGNALS:
    void isImportingChanged(bool isImporting);

private:
    void setImporting(bool importing);

    std::shared_ptr<SubscriptionRepository> repository_;
    bool isImporting_ = false;
};

} // namespace corvane
