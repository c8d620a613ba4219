/*
 * Hosts the application in one QQuickView. run() makes this controller the current one and starts
 * appMain(), which finds it through current() and calls back into showRoot(). The first-frame
 * signal then comes from a swapped frame or, for a hidden window, from a timer; rootShown_ and
 * frameSeen_ hold it to one emission.
 */
#include "app/startup/viewcontroller.h"

#include "base/async.h"
#include "app/startup/startup.h"
#include "app/services/crash/globalerrorhandlers.h"

#include <QQmlEngine>
#include <QTimer>

namespace corvane {

namespace {
QPointer<ViewController> &currentSlot()
{
    // A QPointer, so current() turns null by itself when the controller is destroyed.
    static QPointer<ViewController> controller;
    return controller;
}
} // namespace

ViewController::ViewController(QQuickView *view, QObject *parent)
    : QObject(parent)
    , view_(view)
    , registry_(&messenger_)
{
    connect(view, &QQuickWindow::frameSwapped, this, [this]() {
        if (frameSeen_ || !rootShown_)
            return;
        frameSeen_ = true;
        Q_EMIT firstFrameDrawn();
    });
}

ViewController::~ViewController()
{
    if (BinaryMessenger::defaultMessenger() == &messenger_)
        BinaryMessenger::setDefaultMessenger(nullptr);
}

void ViewController::run()
{
    currentSlot() = this;
    // Set before appMain(), which starts running within the call below.
    BinaryMessenger::setDefaultMessenger(&messenger_);
    fireAndForget(appMain());
}

void ViewController::showRoot(const QUrl &root)
{
    if (!view_)
        return;
    view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setSource(root);
    // Without its root there is no screen at all; the view only prints why.
    if (view_->status() == QQuickView::Error)
        reportComponentErrors(view_->errors());
    rootShown_ = true;
    view_->update();
    if (startsHidden_) {
        // The zero delay lets appMain() connect to the signal after showRoot() returns; emitting
        // directly would be too early.
        QTimer::singleShot(0, this, [this]() {
            if (frameSeen_)
                return;
            frameSeen_ = true;
            Q_EMIT firstFrameDrawn();
        });
    }
}

ViewController *ViewController::current()
{
    return currentSlot().data();
}

} // namespace corvane
