/*
 * Brings quit requests and process signals to one decision by the delegate. A signal writes a byte
 * to a socket pair, the notifier reads it on the event loop and calls terminate(), which quits at
 * once or waits for replyToApplicationShouldTerminate(). Loss of the display skips the delegate:
 * the message handler recognises Qt's text and emits displayLost on the thread that logged it,
 * finding the object through sharedApp.
 */
#include "host/hostapplication.h"

#include "host/appdelegate.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::host {

namespace {
HostApplication *sharedApp = nullptr;
int signalFds[2] = {-1, -1};
QtMessageHandler previousHandler = nullptr;

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Passed on first, so the loss is logged before the receivers run and the process ends.
    if (previousHandler)
        previousHandler(type, context, message);
    static bool lost = false;
    if (lost || !sharedApp || !HostApplication::isDisplayLossMessage(message))
        return;
    // Set before emitting, because a receiver that logs re-enters this handler.
    lost = true;
    Q_EMIT sharedApp->displayLost();
}

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] ssize_t n = ::write(signalFds[0], &byte, 1);
}
} // namespace

HostApplication::HostApplication(AppDelegate *delegate, QObject *parent)
    : QObject(parent)
    , delegate_(delegate)
{
    sharedApp = this;
}

HostApplication *HostApplication::shared()
{
    return sharedApp;
}

void HostApplication::terminate()
{
    qInfo("host: quit requested");
    switch (delegate_->applicationShouldTerminate()) {
    case TerminateReply::terminateNow:
        quit();
        break;
    case TerminateReply::terminateLater:
        waitingForReply_ = true;
        break;
    case TerminateReply::terminateCancel:
        break;
    }
}

void HostApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    // Drops a reply that no request is waiting for, so a repeated one cannot quit twice.
    if (!waitingForReply_)
        return;
    waitingForReply_ = false;
    if (shouldTerminate) {
        qInfo("host: terminating");
        quit();
    }
}

void HostApplication::quit()
{
    // Receivers connected directly run before the event loop is told to stop.
    Q_EMIT terminated();
    QCoreApplication::exit(0);
}

void HostApplication::installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0) {
        qWarning("host: cannot watch for SIGTERM/SIGINT/SIGHUP");
        return;
    }
    auto *notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this]() {
        char byte;
        // Takes one byte per activation; if two signals are queued, the notifier fires again for
        // the second.
        [[maybe_unused]] ssize_t n = ::read(signalFds[1], &byte, 1);
        terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    previousHandler = qInstallMessageHandler(watchMessages);
}

bool HostApplication::isDisplayLossMessage(const QString &message)
{
    // What the xcb and Wayland platforms say right before they end the process.
    return message.startsWith(QLatin1String("The X11 connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection broke"));
}

} // namespace corvane::host
