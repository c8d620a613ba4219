#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class AdConfigService;

// The get-a-key button of the key-entry screen, as the remote configuration and the language
// of the moment make it. In QML: the singleton `AdKey`.
class AdKeyView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AdKey)
    QML_SINGLETON
    // False when the remote configuration hides the button.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The configuration is still being read: dimmed, with a spinner.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Where a tap goes: the configured link for the language, else the built-in offer address.
    Q_PROPERTY(QString link READ link NOTIFY changed)

public:
    // Without a service the button shows the built-in text and address.
    explicit AdKeyView(std::shared_ptr<AdConfigService> service, QObject *parent = nullptr);
    static AdKeyView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool shown() const;
    bool loading() const;
    QString title() const;
    QString link() const;

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AdConfigService> service_;
};

} // namespace corvane
