#pragma once


#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class SubscriptionRepository;

// What the home screens derive from the states they show and the few calls they make outside
// the state containers. In QML: the singleton `HomeScreen`.
class HomeScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit HomeScreen(std::shared_ptr<SubscriptionRepository> subscriptions, QObject *parent = nullptr);
    static HomeScreen *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Empty for a blank code.
    Q_INVOKABLE static QUrl flagUrl(const QString &countryCode);

    // Opens an address outside the application; text that is no address does nothing.
    Q_INVOKABLE static void openExternalUrl(const QString &text);
    // The legal pages in the language of the moment of the call.
    Q_INVOKABLE static void openPrivacyPolicy();
    Q_INVOKABLE static void openTermsOfService();

    // Refreshes the stored subscription from its saved address, without waiting.
    Q_INVOKABLE void resyncSubscription();

private:
    std::shared_ptr<SubscriptionRepository> subscriptions_;
};

} // namespace corvane
