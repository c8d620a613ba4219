#pragma once

#include "app/presentation/home/platformhomeconfig.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The registry's PlatformHomeConfig for QML, as the singleton `PlatformHomeConfig`:
//     Loader { source: PlatformHomeConfig.keyEntryScreen }
// Without one every component is empty and nothing is loaded.
class PlatformHomeConfigQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PlatformHomeConfig)
    QML_SINGLETON
    Q_PROPERTY(QUrl keyEntryScreen READ keyEntryScreen CONSTANT)
    Q_PROPERTY(QUrl addKeyInput READ addKeyInput CONSTANT)
    Q_PROPERTY(QList<QUrl> connectedSections READ connectedSections CONSTANT)

public:
    explicit PlatformHomeConfigQml(std::shared_ptr<PlatformHomeConfig> config, QObject *parent = nullptr);
    static PlatformHomeConfigQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QUrl keyEntryScreen() const { return config_ ? config_->keyEntryScreen() : QUrl(); }
    QUrl addKeyInput() const { return config_ ? config_->addKeyInput() : QUrl(); }
    QList<QUrl> connectedSections() const { return config_ ? config_->connectedSections() : QList<QUrl>(); }

private:
    std::shared_ptr<PlatformHomeConfig> config_;
};

} // namespace corvane
