#pragma once

#include "app/services/tunnel/tunnelservice.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Gives QML the registry's TunnelService as the singleton `TunnelService`. A separate wrapper
// because Qt 6.4 builds a singleton with the class's own default constructor whenever it has
// one, which would start a second tunnel engine.
struct TunnelServiceQml
{
    Q_GADGET
    QML_FOREIGN(corvane::TunnelService)
    QML_NAMED_ELEMENT(TunnelService)
    QML_SINGLETON

public:
    static TunnelService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace corvane
