#pragma once

#include "app/blocs/vpnstate.h"

#include <QFont>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// What the home screens derive from the states they show and the few calls they make outside
// the state containers. In QML: the singleton `HomeScreen`.
class HomeScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit HomeScreen(QObject *parent = nullptr);

    // "off", "connecting" or "on".
    Q_INVOKABLE static QString powerRailState(const corvane::VpnState &state);
    // Empty for a blank code.
    Q_INVOKABLE static QUrl flagUrl(const QString &countryCode);

    // The connection time: monospace 14 with 0.5 of letter spacing, at the current text scale
    // (pass the scale so that the binding follows it).
    Q_INVOKABLE static QFont durationFont(double textScale);

    // Opens an address outside the application; text that is no address does nothing.
    Q_INVOKABLE static void openExternalUrl(const QString &text);
    // The legal pages in the language of the moment of the call.
    Q_INVOKABLE static void openPrivacyPolicy();
    Q_INVOKABLE static void openTermsOfService();

    // Refreshes the stored subscription from its saved address, without waiting.
    Q_INVOKABLE static void resyncSubscription();
};

} // namespace corvane
