#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Carries encoded messages between the application library and native code on named channels.
// Delivery is always later on the event loop: a handler never runs inside `send`, and a reply
// never arrives inside the handler's call to `reply`.
class BinaryMessenger : public QObject
{
    Q_OBJECT

public:
    // nullopt means nobody answered: no handler on the channel, or a "not implemented" answer.
    using Reply = std::function<void(const std::optional<QByteArray> &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    explicit BinaryMessenger(QObject *parent = nullptr);

    void send(const QString &channel, const QByteArray &message, Reply onReply = {});
    // A null handler removes the channel's handler.
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const { return handlers_.contains(channel); }

    // The messenger that library code uses when it is not given one: the window's, set by the
    // view controller when the library starts.
    static BinaryMessenger *defaultMessenger();
    static void setDefaultMessenger(BinaryMessenger *messenger);

private:
    QHash<QString, Handler> handlers_;
};

} // namespace corvane
