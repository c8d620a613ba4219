#include "app/services/keys/subscriptionimportservice.h"

#include "app/blocs/serverselectionbloc.h"
#include "base/async.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/trafficcubit.h"

namespace corvane {

SubscriptionImportService::SubscriptionImportService(std::shared_ptr<SubscriptionRepository> repository,
    std::shared_ptr<ServerSelectionBloc> selection, std::shared_ptr<TrafficCubit> traffic, QObject *parent)
    : QObject(parent)
    , repository_(std::move(repository))
    , selection_(std::move(selection))
    , traffic_(std::move(traffic))
{ }

QCoro::Task<SubscriptionFetchResult> SubscriptionImportService::importSubscription(QString url)
{
    setImporting(true);
    try {
        const SubscriptionFetchResult result = co_await repository_->fetchFromUrl(url);
        if (result.isSuccess()) {
            selection_->add(ServerSelectionLoaded {});
            co_await traffic_->load();
            fireAndForget(traffic_->refresh(true));
        }
        setImporting(false);
        co_return result;
    } catch (...) {
        setImporting(false);
        throw;
    }
}

void SubscriptionImportService::setImporting(bool importing)
{
    if (isImporting_ == importing)
        return;
    isImporting_ = importing;
    Q_EMIT isImportingChanged(importing);
}

} // namespace corvane
