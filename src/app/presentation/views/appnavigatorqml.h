#pragma once

#include "app/presentation/viewbridge.h"
#include "app/services/navigation/appnavigator.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The registry's AppNavigator itself as the QML singleton `AppNavigator`: the root binds to its
// signals and calls it back, with nothing in between to keep in step.
struct AppNavigatorQml
{
    Q_GADGET
    QML_FOREIGN(corvane::AppNavigator)
    QML_NAMED_ELEMENT(AppNavigator)
    QML_SINGLETON

public:
    static AppNavigator *create(QQmlEngine *qmlEngine, QJSEngine *)
    {
        // Without a registered navigator, an inert one the engine owns: nothing outside QML
        // talks to it.
        const std::shared_ptr<AppNavigator> navigator = serviceForView<AppNavigator>("AppNavigator");
        if (!navigator)
            return new AppNavigator;
        // Shared with C++: the engine must not delete it, and holds a reference until it is
        // gone itself, whatever becomes of the registry meanwhile.
        QJSEngine::setObjectOwnership(navigator.get(), QJSEngine::CppOwnership);
        QObject::connect(qmlEngine, &QObject::destroyed, [navigator] { });
        return navigator.get();
    }
};

} // namespace corvane
