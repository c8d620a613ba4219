#pragma once

#include "app/appearance/appearancescope.h"

#include <QJSEngine>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The process-wide AppearanceScope as the QML singleton `AppearanceScope` (themeName,
// textScaleFactor, scrollIndicator). The scope itself sits below the views and knows no QML.
struct AppearanceScopeQml
{
    Q_GADGET
    QML_FOREIGN(corvane::AppearanceScope)
    QML_NAMED_ELEMENT(AppearanceScope)
    QML_SINGLETON

public:
    static AppearanceScope *create(QQmlEngine *, QJSEngine *)
    {
        AppearanceScope *scope = &AppearanceScope::instance();
        QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
        return scope;
    }
};

} // namespace corvane
