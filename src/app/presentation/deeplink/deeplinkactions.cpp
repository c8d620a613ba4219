/*
 * Hands each action on to one of three shared services and keeps no state of its own. The calls
 * that wait are coroutines, and each copies its service pointer into a local before awaiting.
 */
#include "app/presentation/deeplink/deeplinkactions.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/services/tunnel/tunnelservice.h"

namespace corvane {

// The selection and the importer are used without a null check, so both must be given; only the
// tunnel may be null.
ServiceDeeplinkActions::ServiceDeeplinkActions(std::shared_ptr<ServerSelectionBloc> selection,
    std::shared_ptr<SubscriptionImportService> importer, std::shared_ptr<TunnelService> tunnel)
    : selection_(std::move(selection))
    , importer_(std::move(importer))
    , tunnel_(std::move(tunnel))
{ }

bool ServiceDeeplinkActions::isGated() const
{
    return selection_->state().isGated();
}

QCoro::Task<SubscriptionFetchResult> ServiceDeeplinkActions::importSubscription(QString url)
{
    // The coroutine's own reference keeps the service alive through the await, even if this object
    // is destroyed meanwhile.
    const std::shared_ptr<SubscriptionImportService> importer = importer_;
    const SubscriptionFetchResult result = co_await importer->importSubscription(std::move(url));
    co_return result;
}

bool ServiceDeeplinkActions::isImporting() const
{
    return importer_->isImporting();
}

QCoro::Task<> ServiceDeeplinkActions::syncStatus()
{
    const std::shared_ptr<TunnelService> tunnel = tunnel_;
    // Without a tunnel the task completes at once, so an awaiting caller carries on.
    if (tunnel)
        co_await tunnel->syncStatus();
}

QCoro::Task<> ServiceDeeplinkActions::connect()
{
    const std::shared_ptr<TunnelService> tunnel = tunnel_;
    if (tunnel)
        co_await tunnel->connect();
}

QCoro::Task<> ServiceDeeplinkActions::disconnect()
{
    const std::shared_ptr<TunnelService> tunnel = tunnel_;
    if (tunnel)
        co_await tunnel->disconnect();
}

} // namespace corvane
