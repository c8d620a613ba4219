#pragma once

#include "app/blocs/serverselectionbloc.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Gives QML the registry's ServerSelectionBloc as the singleton `ServerSelectionBloc`; null
// when the registry cannot build it. A wrapper of its own, like VpnBlocQml, so that Qt never
// builds a second bloc.
struct ServerSelectionBlocQml
{
    Q_GADGET
    QML_FOREIGN(corvane::ServerSelectionBloc)
    QML_NAMED_ELEMENT(ServerSelectionBloc)
    QML_SINGLETON

public:
    static ServerSelectionBloc *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace corvane
