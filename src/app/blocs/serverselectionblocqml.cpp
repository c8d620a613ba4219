/*
 * Hands QML the bloc held by the service registry; an exception on the way is logged and becomes
 * null instead of reaching the QML engine.
 */
#include "app/blocs/serverselectionblocqml.h"

#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QJSEngine>

namespace corvane {

ServerSelectionBloc *ServerSelectionBlocQml::create(QQmlEngine *, QJSEngine *)
{
    try {
        ServerSelectionBloc *bloc = services().get<ServerSelectionBloc>().get();
        // Keeps the QML engine from deleting the bloc, whose lifetime belongs to C++.
        QJSEngine::setObjectOwnership(bloc, QJSEngine::CppOwnership);
        return bloc;
    } catch (...) {
        logger().error(
            lc::catalogueTagged, QStringLiteral("ServerSelectionBloc is not available to QML"), ErrorInfo::fromCurrentException());
        return nullptr;
    }
}

} // namespace corvane
