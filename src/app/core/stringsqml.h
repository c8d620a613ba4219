#pragma once

#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The texts of S for QML, as the singleton `Strings`: one property per plain text
// (`Strings.addKey`) and one method per text with parameters (`Strings.pingResult(3, 10)`).
// When the language changes every property is re-read, so bindings follow. Method calls are
// re-evaluated when the screen is rebuilt, which the root does on every change of language.
class StringsQml : public QQmlPropertyMap
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Strings)
    QML_SINGLETON
    // "system", "english" or "russian": the setting; useRu: what it means right now.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool useRu READ useRu NOTIFY languageChanged)

public:
    static StringsQml &instance();
    static StringsQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString language() const;
    bool useRu() const;

    Q_INVOKABLE QString pingResult(int available, int total) const;
    Q_INVOKABLE QString connectFailed(const QString &detail) const;
    Q_INVOKABLE QString serverReturnedHttp(int code) const;
    Q_INVOKABLE QString trafficRemaining(const QString &amount) const;
    Q_INVOKABLE QString logsFilteredOut(int count) const;
    Q_INVOKABLE QString coreVersion(const QString &version) const;
    Q_INVOKABLE QString appVersion(const QString &version) const;

Q_SIGNALS:
    void languageChanged();

private:
    StringsQml();
    void reload();
};

} // namespace corvane
