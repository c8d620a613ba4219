/*
 * Exposes the import service's isImporting flag to QML, reading it live and relaying its change
 * signal.
 */
#include "app/presentation/views/subscriptionimportview.h"

#include "app/presentation/viewbridge.h"
#include "app/services/keys/subscriptionimportservice.h"

namespace corvane {

SubscriptionImportView::SubscriptionImportView(std::shared_ptr<SubscriptionImportService> service, QObject *parent)
    : QObject(parent)
    , service_(std::move(service))
{
    if (service_)
        connect(service_.get(), &SubscriptionImportService::isImportingChanged, this,
            &SubscriptionImportView::isImportingChanged);
}

SubscriptionImportView *SubscriptionImportView::create(QQmlEngine *, QJSEngine *)
{
    // If the lookup fails the view is built around null: isImporting then stays false and its
    // change signal is not raised.
    return new SubscriptionImportView(serviceForView<SubscriptionImportService>("SubscriptionImport"));
}

bool SubscriptionImportView::isImporting() const
{
    return service_ && service_->isImporting();
}

} // namespace corvane
