#pragma once

#include "app/data/subscriptionfetchresult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace corvane {

class ServerSelectionBloc;
class SubscriptionImportService;
class TunnelService;

// What a deep link may make the program do, as the listener sees it.
class DeeplinkActions
{
public:
    virtual ~DeeplinkActions() = default;
    // True while no key has been added (the start-screen gate).
    virtual bool isGated() const = 0;
    virtual QCoro::Task<SubscriptionFetchResult> importSubscription(QString url) = 0;
    // True while any import runs, whoever started it. While the root rebuilds its pages an old
    // listener and its replacement can both hear the same link for a moment.
    virtual bool isImporting() const = 0;
    virtual QCoro::Task<> syncStatus() = 0;
    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> disconnect() = 0;
};

// The program's actions: the selection's gate, the import service and the tunnel service
// (without one, toggles do nothing).
class ServiceDeeplinkActions : public DeeplinkActions
{
public:
    ServiceDeeplinkActions(std::shared_ptr<ServerSelectionBloc> selection,
        std::shared_ptr<SubscriptionImportService> importer, std::shared_ptr<TunnelService> tunnel);

    bool isGated() const override;
    QCoro::Task<SubscriptionFetchResult> importSubscription(QString url) override;
    bool isImporting() const override;
    QCoro::Task<> syncStatus() override;
    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;

private:
    std::shared_ptr<ServerSelectionBloc> selection_;
    std::shared_ptr<SubscriptionImportService> importer_;
    std::shared_ptr<TunnelService> tunnel_;
};

} // namespace corvane
