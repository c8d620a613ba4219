/*
 * Hands the registry's service object itself to the QML engine, with no wrapper around it, and
 * logs an error when it cannot be had.
 */
#include "app/presentation/subscriptionimportqml.h"

#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QJSEngine>

namespace corvane {

SubscriptionImportService *SubscriptionImportQml::create(QQmlEngine *, QJSEngine *)
{
    try {
        SubscriptionImportService *service = services().get<SubscriptionImportService>().get();
        // A smart pointer already owns the service, so the engine must not delete it as well.
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
        return service;
    } catch (...) {
        logger().error(
            lc::keys, QStringLiteral("SubscriptionImportService is not available to QML"), ErrorInfo::fromCurrentException());
        return nullptr;
    }
}

} // namespace corvane
