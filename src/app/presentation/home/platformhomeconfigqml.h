#pragma once

#include "app/presentation/home/platformhomeconfig.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The registry's PlatformHomeConfig for QML, as the singleton `PlatformHomeConfig`:
//     Loader { source: PlatformHomeConfig.keyEntryScreen }
// Falls back to the desktop configuration when the registry has none (screens under test).
class PlatformHomeConfigQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PlatformHomeConfig)
    QML_SINGLETON
    Q_PROPERTY(QUrl keyEntryScreen READ keyEntryScreen CONSTANT)
    Q_PROPERTY(QUrl addKeyInput READ addKeyInput CONSTANT)
    Q_PROPERTY(QList<QUrl> connectedSections READ connectedSections CONSTANT)

public:
    explicit PlatformHomeConfigQml(QObject *parent = nullptr);

    QUrl keyEntryScreen() const { return config_.keyEntryScreen(); }
    QUrl addKeyInput() const { return config_.addKeyInput(); }
    QList<QUrl> connectedSections() const { return config_.connectedSections(); }

private:
    PlatformHomeConfig config_;
};

} // namespace corvane
