#pragma once

#include "app/blocs/vpnbloc.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Gives QML the registry's VpnBloc as the singleton `VpnBloc`. A separate wrapper because
// Qt 6.4 builds a singleton with the class's own default constructor whenever it has one,
// which would hand QML a bloc of its own.
struct VpnBlocQml
{
    Q_GADGET
    QML_FOREIGN(corvane::VpnBloc)
    QML_NAMED_ELEMENT(VpnBloc)
    QML_SINGLETON

public:
    static VpnBloc *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace corvane
