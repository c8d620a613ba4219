#pragma once

#include "channels/binarymessenger.h"
#include "channels/pluginregistry.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>

namespace corvane {

// The toolkit's view controller: it owns the messenger and plug-in registry of one window and
// runs the application library in it. The host creates it, registers native plug-ins with its
// registry, and calls run().
class ViewController : public QObject
{
    Q_OBJECT

public:
    explicit ViewController(QQuickView *view, QObject *parent = nullptr);
    ~ViewController() override;

    QQuickView *view() const { return view_; }
    BinaryMessenger *messenger() { return &messenger_; }
    PluginRegistry *registry() { return &registry_; }

    // Starts the library's entry point on the event loop.
    void run();

    // Shows the library's root screen; firstFrameDrawn follows once it has been drawn.
    void showRoot(const QUrl &root);

    // The window stays hidden (started at login into the tray): nothing is drawn until it is
    // shown, so firstFrameDrawn follows the root screen's loading instead.
    void setStartsHidden(bool hidden) { startsHidden_ = hidden; }

    // The controller the library runs in, or nullptr before run() (and in unit tests).
    static ViewController *current();

Q_SIGNALS:
    // Once, after the first frame that shows the root screen (or its loading, when the window
    // starts hidden).
    void firstFrameDrawn();

private:
    QPointer<QQuickView> view_;
    BinaryMessenger messenger_;
    PluginRegistry registry_;
    bool rootShown_ = false;
    bool frameSeen_ = false;
    bool startsHidden_ = false;
};

} // namespace corvane
