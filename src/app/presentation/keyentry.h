#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqml.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class AppNavigator;
class KeyApplication;

// The QML singleton `KeyEntry`: applies what the user pasted on the key-entry screen or in the
// add-key dialog, shows the outcome's message in the message bar and reports it later through
// `applied`.
class KeyEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Without a navigator the outcome is only reported through `applied`; without the key
    // application nothing is applied.
    KeyEntry(std::shared_ptr<KeyApplication> keys, std::shared_ptr<AppNavigator> navigator, QObject *parent = nullptr);
    static KeyEntry *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool busy() const { return busy_; }

    // Ignored while a key is being applied. `applied` follows after this has returned.
    Q_INVOKABLE void apply(const QString &text);

Q_SIGNALS:
    void busyChanged();
    void applied(bool success, const QString &message);

private:
    QCoro::Task<> run(QString text);
    void setBusy(bool busy);

    std::shared_ptr<KeyApplication> keys_;
    std::shared_ptr<AppNavigator> navigator_;
    bool busy_ = false;
};

} // namespace corvane
