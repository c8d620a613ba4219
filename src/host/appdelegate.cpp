/*
 * Decides whether a quit request may go ahead at once. Without a view controller there is no one
 * to ask; otherwise the library is messaged and HostApplication gets its reply later, which is a
 * yes whatever the library answered.
 */
#include "host/appdelegate.h"

#include "app/startup/viewcontroller.h"
#include "channels/methodchannel.h"

#include <QTimer>

#include <memory>

namespace corvane::host {

HostApplication::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // A repeated request joins the handshake already running instead of sending the message again.
    if (shutdownInFlight)
        return HostApplication::TerminateReply::terminateLater;
    if (!viewController)
        return HostApplication::TerminateReply::terminateNow;
    shutdownInFlight = true;

    const MethodChannel channel(QStringLiteral("corvane/lifecycle"), viewController->messenger());
    auto replied = std::make_shared<bool>(false);
    QPointer<AppDelegate> weakSelf(this);

    // Both the answer and the timer end here; whichever comes second finds `replied` set.
    auto finish = [replied, weakSelf](const char *why) {
        // Deferred to the event loop, so that even an answer given inside invokeMethod arrives
        // after terminate() has set waitingForReply_; an earlier reply would be ignored.
        QTimer::singleShot(0, [replied, weakSelf, why]() {
            if (*replied)
                return;
            *replied = true;
            qInfo("host: shutdown handshake finished (%s)", why);
            if (weakSelf)
                weakSelf->shutdownInFlight = false;
            if (HostApplication *app = HostApplication::shared())
                app->replyToApplicationShouldTerminate(true);
        });
    };
    QTimer::singleShot(shutdownTimeoutMs, [finish]() { finish("timed out"); });
    qInfo("host: sending prepareForShutdown");
    channel.invokeMethod(QStringLiteral("prepareForShutdown"), QVariant(),
                         [finish](const MethodOutcome &) { finish("library answered"); });
    return HostApplication::TerminateReply::terminateLater;
}

} // namespace corvane::host
