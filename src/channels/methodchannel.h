#pragma once

#include "channels/binarymessenger.h"
#include "channels/standardcodec.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// The other side answered with an error envelope.
class PlatformException : public std::runtime_error
{
public:
    PlatformException(QString code, std::optional<QString> message = std::nullopt, QVariant details = {});
    QString code;
    std::optional<QString> message;
    QVariant details;
};

// Nobody on the other side handles the method: no handler on the channel, or the handler
// answered "not implemented".
class MissingPluginException : public std::runtime_error
{
public:
    explicit MissingPluginException(const QString &message);
};

// Given to a handler; exactly one of the three answers is sent, later calls are ignored.
class MethodResult
{
public:
    explicit MethodResult(BinaryMessenger::Reply reply);
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const std::optional<QString> &message = std::nullopt,
               const QVariant &details = {}) const;
    void notImplemented() const;

private:
    struct State
    {
        BinaryMessenger::Reply reply;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

// The outcome of a call as the caller sees it, for code that prefers callbacks to coroutines.
struct MethodOutcome
{
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::success;
    QVariant value;
    QString errorCode;
    std::optional<QString> errorMessage;
    QVariant errorDetails;
};

// A named channel of method calls over a messenger, with the standard method codec.
class MethodChannel
{
public:
    using Handler = std::function<void(const MethodCall &call, const MethodResult &result)>;
    // A coroutine handler: its value is the success reply; PlatformException becomes an error
    // reply, MissingPluginException "not implemented", any other failure an error reply.
    using AsyncHandler = std::function<QCoro::Task<QVariant>(MethodCall call)>;

    // Without a messenger the library's default messenger is used.
    explicit MethodChannel(QString name, BinaryMessenger *messenger = nullptr);

    const QString &name() const { return name_; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;
    void invokeMethod(const QString &method, const QVariant &arguments,
                      std::function<void(const MethodOutcome &)> onResult) const;

    void setMethodCallHandler(Handler handler) const;
    void setAsyncMethodCallHandler(AsyncHandler handler) const;

private:
    BinaryMessenger *messenger() const;

    QString name_;
    QPointer<BinaryMessenger> messenger_;
    bool useDefault_;
};

} // namespace corvane
