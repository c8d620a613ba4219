#pragma once

#include <QObject>

namespace corvane::host {

class AppDelegate;

// Our stand-in for the platform's shared application: every way of quitting (the Quit command,
// closing the window, SIGTERM and SIGINT) asks the delegate first, and the delegate may answer
// "later" and reply once the library has shut the tunnel down.
class HostApplication : public QObject
{
    Q_OBJECT

public:
    enum class TerminateReply { terminateCancel, terminateNow, terminateLater };

    explicit HostApplication(AppDelegate *delegate, QObject *parent = nullptr);

    static HostApplication *shared();
    AppDelegate *delegate() const { return delegate_; }

    // Asks the delegate whether to quit and acts on its answer.
    void terminate();
    // The delegate's final answer to a "later" reply.
    void replyToApplicationShouldTerminate(bool shouldTerminate);

    // Turns SIGTERM, SIGINT and SIGHUP (logout, closed terminal) into terminate() on the event
    // loop, and watches for the loss of the display connection.
    void installSignalHandlers();

    // Whether a Qt message says the display connection is gone (Qt ends the process right after).
    static bool isDisplayLossMessage(const QString &message);

Q_SIGNALS:
    // The program is about to leave its event loop.
    void terminated();
    // The display connection broke: Qt ends the process as soon as the receivers return, with no
    // event loop left to run the quit handshake. Receivers act at once, synchronously.
    void displayLost();

private:
    void quit();

    AppDelegate *delegate_;
    bool waitingForReply_ = false;
};

} // namespace corvane::host
