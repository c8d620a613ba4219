#pragma once

#include "host/hostapplication.h"

#include <QObject>
#include <QPointer>

namespace corvane {
class ViewController;
}

namespace corvane::host {

// Answers the application's questions about quitting, and runs the quit handshake: the library
// is asked to "prepareForShutdown" and the program quits on its answer or after 10 seconds.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    static constexpr int shutdownTimeoutMs = 10000;

    using QObject::QObject;

    QPointer<ViewController> viewController;
    bool shutdownInFlight = false;

    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }
    HostApplication::TerminateReply applicationShouldTerminate();
};

} // namespace corvane::host
