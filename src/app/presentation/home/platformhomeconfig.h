#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace corvane {

// Which platform pieces the home screens show, as the QML components that build them:
// the screen that asks for the first key, the key input of the add-key dialog (it takes an
// `onTextEdited(text)` handler), and the extra sections below the connected screen's own
// content, in order. Immutable; desktop() is the only configuration there is.
class PlatformHomeConfig
{
    Q_GADGET
    Q_PROPERTY(QUrl keyEntryScreen READ keyEntryScreen CONSTANT)
    Q_PROPERTY(QUrl addKeyInput READ addKeyInput CONSTANT)
    Q_PROPERTY(QList<QUrl> connectedSections READ connectedSections CONSTANT)

public:
    static PlatformHomeConfig desktop();

    const QUrl &keyEntryScreen() const { return keyEntryScreen_; }
    const QUrl &addKeyInput() const { return addKeyInput_; }
    const QList<QUrl> &connectedSections() const { return connectedSections_; }

private:
    PlatformHomeConfig(QUrl keyEntryScreen, QUrl addKeyInput, QList<QUrl> connectedSections);

    QUrl keyEntryScreen_;
    QUrl addKeyInput_;
    QList<QUrl> connectedSections_;
};

} // namespace corvane
