/*
 * Hands QML the VpnBloc held by the service registry, or null with a logged error when the lookup
 * throws.
 */
#include "app/blocs/vpnblocqml.h"

#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QJSEngine>

namespace corvane {

VpnBloc *VpnBlocQml::create(QQmlEngine *, QJSEngine *)
{
    try {
        VpnBloc *bloc = services().get<VpnBloc>().get();
        // Keeps the QML engine from deleting a bloc the registry owns.
        QJSEngine::setObjectOwnership(bloc, QJSEngine::CppOwnership);
        return bloc;
    } catch (...) {
        logger().error(lc::vpn, QStringLiteral("VpnBloc is not available to QML"), ErrorInfo::fromCurrentException());
        return nullptr;
    }
}

} // namespace corvane
