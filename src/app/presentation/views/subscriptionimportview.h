#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class SubscriptionImportService;

// Whether a subscription is being imported, for the overlay over the key-entry screen. In QML:
// the singleton `SubscriptionImport`.
class SubscriptionImportView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SubscriptionImport)
    QML_SINGLETON
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)

public:
    explicit SubscriptionImportView(std::shared_ptr<SubscriptionImportService> service, QObject *parent = nullptr);
    static SubscriptionImportView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool isImporting() const;

Q_SIGNALS:
    void isImportingChanged();

private:
    std::shared_ptr<SubscriptionImportService> service_;
};

} // namespace corvane
