/*
 * Ties application startup to a view: run() makes the controller and its messenger the current
 * ones before it starts appMain(), and the first swapped frame is announced once.
 */
#include "app/core/viewcontroller.h"

#include "app/core/async.h"
#include "app/core/startup.h"

namespace corvane {

namespace {
QPointer<ViewController> &currentSlot()
{
    // Turns null when the controller is destroyed, so current() then gives null, not a dangling
    // pointer.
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
        if (frameSeen_)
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
    BinaryMessenger::setDefaultMessenger(&messenger_);
    fireAndForget(appMain());
}

ViewController *ViewController::current()
{
    return currentSlot().data();
}

} // namespace corvane
