/*
 * Carries method calls over a BinaryMessenger in both directions. The callback form of
 * invokeMethod encodes and sends a call and turns the reply into a MethodOutcome; the coroutine
 * form is built on it and turns that outcome into a value or an exception. Incoming messages are
 * decoded and handed to the registered handler together with a MethodResult, through which the
 * answer is encoded and sent back. Coroutine handlers are wrapped into plain ones, so both kinds
 * take the same path.
 */
#include "channels/methodchannel.h"

#include "base/async.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace corvane {

namespace {

// An absent message is spelled out: code "denied" without a message gives
// "PlatformException(denied, null)".
std::string platformText(const QString &code, const std::optional<QString> &message)
{
    return ("PlatformException(" + code + ", " + message.value_or(QStringLiteral("null")) + ")").toStdString();
}

// Wakes an awaiting invokeMethod when the reply arrives.
class ReplyWaiter : public QObject
{
    Q_OBJECT
public:
    MethodOutcome outcome;
    // Set before ready() is emitted, so a reply that came before anyone waited can be recognised.
    bool arrived = false;
Q_SIGNALS:
    void ready();
};

// No reply at all means "not implemented". A reply that is present but malformed, or has no bytes,
// makes decodeEnvelope throw CodecError, which the caller has to catch.
MethodOutcome decodeReply(const std::optional<QByteArray> &reply)
{
    MethodOutcome outcome;
    if (!reply) {
        outcome.kind = MethodOutcome::Kind::notImplemented;
        return outcome;
    }
    const MethodEnvelope env = StandardMethodCodec::decodeEnvelope(*reply);
    if (env.isError) {
        outcome.kind = MethodOutcome::Kind::error;
        outcome.errorCode = env.errorCode;
        outcome.errorMessage = env.errorMessage;
        outcome.errorDetails = env.errorDetails;
    } else {
        outcome.value = env.value;
    }
    return outcome;
}

} // namespace

// The base class is initialised first, so the text is built from code_ and message_ before they
// are moved into the members.
PlatformException::PlatformException(QString code_, std::optional<QString> message_, QVariant details_)
    : std::runtime_error(platformText(code_, message_))
    , code(std::move(code_))
    , message(std::move(message_))
    , details(std::move(details_))
{
}

MissingPluginException::MissingPluginException(const QString &message)
    : std::runtime_error(("MissingPluginException(" + message + ")").toStdString())
{
}

// The reply and the done flag sit behind a shared pointer because handlers may copy the result and
// answer later; an answer through one copy closes them all.
MethodResult::MethodResult(BinaryMessenger::Reply reply)
    : state_(std::make_shared<State>(State{std::move(reply), false}))
{
}

void MethodResult::success(const QVariant &value) const
{
    if (state_->done)
        return;
    state_->done = true;
    state_->reply(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const QString &code, const std::optional<QString> &message, const QVariant &details) const
{
    if (state_->done)
        return;
    state_->done = true;
    state_->reply(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() const
{
    if (state_->done)
        return;
    state_->done = true;
    state_->reply(std::nullopt);
}

// useDefault_ records the choice once. A channel whose own messenger is destroyed later gets null
// from messenger(), and does not slip over to the default one.
MethodChannel::MethodChannel(QString name, BinaryMessenger *messenger)
    : name_(std::move(name))
    , messenger_(messenger)
    , useDefault_(messenger == nullptr)
{
}

BinaryMessenger *MethodChannel::messenger() const
{
    return useDefault_ ? BinaryMessenger::defaultMessenger() : messenger_.data();
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments,
                                 std::function<void(const MethodOutcome &)> onResult) const
{
    BinaryMessenger *m = messenger();
    if (m == nullptr) {
        // No toolkit yet (or any more): the same answer as a channel without a handler.
        MethodOutcome missing;
        missing.kind = MethodOutcome::Kind::notImplemented;
        // Deferred to the event loop, so onResult does not run before invokeMethod has returned.
        QTimer::singleShot(0, [onResult, missing]() {
            if (onResult)
                onResult(missing);
        });
        return;
    }
    // Arguments the codec cannot encode throw CodecError from here, before anything is sent and
    // without a call to onResult.
    m->send(name_, StandardMethodCodec::encodeMethodCall(MethodCall{method, arguments}),
            [onResult](const std::optional<QByteArray> &reply) {
                MethodOutcome outcome;
                try {
                    outcome = decodeReply(reply);
                } catch (const CodecError &e) {
                    outcome.kind = MethodOutcome::Kind::error;
                    outcome.errorCode = QStringLiteral("codec-error");
                    outcome.errorMessage = QString::fromUtf8(e.what());
                }
                // Outside the try block, so a CodecError thrown by the callback itself is not
                // mistaken for a bad reply.
                if (onResult)
                    onResult(outcome);
            });
}

// The parameters are taken by value because they must live in the coroutine frame across the wait.
// The channel itself must outlive the call, since name_ is read after it. The waiter is shared
// with the reply callback, which may run after this frame is gone.
QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    auto waiter = std::make_shared<ReplyWaiter>();
    invokeMethod(method, arguments, [waiter](const MethodOutcome &outcome) {
        waiter->outcome = outcome;
        waiter->arrived = true;
        Q_EMIT waiter->ready();
    });
    // If the reply came during the call above, ready() has already been emitted and waiting for it
    // now would never end.
    if (!waiter->arrived)
        co_await qCoro(waiter.get(), &ReplyWaiter::ready);
    const MethodOutcome &o = waiter->outcome;
    switch (o.kind) {
    case MethodOutcome::Kind::success:
        co_return o.value;
    case MethodOutcome::Kind::error:
        throw PlatformException(o.errorCode, o.errorMessage, o.errorDetails);
    case MethodOutcome::Kind::notImplemented:
        break;
    }
    throw MissingPluginException(QStringLiteral("No implementation found for method ") + method
                                 + QStringLiteral(" on channel ") + name_);
}

// Does nothing without a messenger, and the handler is not remembered: it has to be set again once
// there is one. An empty handler clears the registration.
void MethodChannel::setMethodCallHandler(Handler handler) const
{
    BinaryMessenger *m = messenger();
    if (m == nullptr)
        return;
    if (!handler) {
        m->setMessageHandler(name_, {});
        return;
    }
    m->setMessageHandler(name_, [handler](const QByteArray &message, BinaryMessenger::Reply reply) {
        MethodResult result(std::move(reply));
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError &e) {
            // The handler never sees a call that cannot be decoded; the caller gets an error reply
            // instead.
            result.error(QStringLiteral("codec-error"), QString::fromUtf8(e.what()));
            return;
        }
        handler(call, result);
    });
}

void MethodChannel::setAsyncMethodCallHandler(AsyncHandler handler) const
{
    if (!handler) {
        setMethodCallHandler({});
        return;
    }
    setMethodCallHandler([handler](const MethodCall &call, const MethodResult &result) {
        // The lambda captures nothing and takes all it needs by value: parameters are kept in the
        // coroutine frame, while captures would go with the closure, possibly before the handler
        // finishes.
        auto run = [](AsyncHandler h, MethodCall c, MethodResult r) -> QCoro::Task<> {
            // The two channel exceptions must be caught before std::exception, their common base,
            // or their code, details and "not implemented" meaning would be lost. A handler that
            // awaits another channel thus passes its failure on unchanged.
            try {
                r.success(co_await h(c));
            } catch (const PlatformException &e) {
                r.error(e.code, e.message, e.details);
            } catch (const MissingPluginException &) {
                r.notImplemented();
            } catch (const std::exception &e) {
                r.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
            } catch (...) {
                r.error(QStringLiteral("error"), QStringLiteral("unknown failure"));
            }
        };
        fireAndForget(run(handler, call, result));
    });
}

} // namespace corvane

#include "methodchannel.moc"
