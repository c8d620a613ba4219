/*
 * Queues each message on the event loop, then calls the handler the channel has at that moment, so
 * one set after send() but before delivery still receives it. The answer takes a second trip
 * through the loop.
 */
#include "channels/binarymessenger.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace corvane {

namespace {
QPointer<BinaryMessenger> &defaultSlot()
{
    // QPointer turns null when the messenger is destroyed, so callers get null rather than a
    // dangling pointer.
    static QPointer<BinaryMessenger> messenger;
    return messenger;
}
} // namespace

BinaryMessenger::BinaryMessenger(QObject *parent)
    : QObject(parent)
{
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    // With `this` as context, destroying the messenger drops messages and replies still queued.
    QTimer::singleShot(0, this, [this, channel, message, onReply = std::move(onReply)]() {
        // The reply is posted again so that it never runs inside the handler.
        auto answered = std::make_shared<bool>(false);
        // Copies of deliver share one flag, so only the first answer counts, whichever copy gives
        // it.
        Reply deliver = [this, answered, onReply](const std::optional<QByteArray> &reply) {
            if (*answered)
                return;
            *answered = true;
            if (onReply)
                QTimer::singleShot(0, this, [onReply, reply]() { onReply(reply); });
        };
        auto it = handlers_.constFind(channel);
        if (it == handlers_.constEnd()) {
            deliver(std::nullopt);
            return;
        }
        Handler handler = it.value(); // a copy: the handler may replace itself
        handler(message, deliver);
    });
}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

BinaryMessenger *BinaryMessenger::defaultMessenger()
{
    return defaultSlot().data();
}

void BinaryMessenger::setDefaultMessenger(BinaryMessenger *messenger)
{
    defaultSlot() = messenger;
}

} // namespace corvane
