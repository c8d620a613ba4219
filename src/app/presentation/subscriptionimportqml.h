#pragma once

#include "app/services/keys/subscriptionimportservice.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Gives QML the registry's SubscriptionImportService as the singleton `SubscriptionImport`;
// null when the registry cannot build it.
struct SubscriptionImportQml
{
    Q_GADGET
    QML_FOREIGN(corvane::SubscriptionImportService)
    QML_NAMED_ELEMENT(SubscriptionImport)
    QML_SINGLETON

public:
    static SubscriptionImportService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace corvane
