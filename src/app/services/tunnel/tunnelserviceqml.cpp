/*
 * Lends the QML engine the registry's one TunnelService; when the lookup throws, QML gets null and
 * the log gets the reason.
 */
#include "app/services/tunnel/tunnelserviceqml.h"

#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QJSEngine>

namespace corvane {

TunnelService *TunnelServiceQml::create(QQmlEngine *, QJSEngine *)
{
    try {
        TunnelService *service = services().get<TunnelService>().get();
        // Without this the QML engine would own and delete an object the registry's shared_ptr
        // holds.
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
        return service;
    } catch (...) {
        logger().error(
            lc::tunnelTagged, QStringLiteral("TunnelService is not available to QML"), ErrorInfo::fromCurrentException());
        return nullptr;
    }
}

} // namespace corvane
