/*
 * Queues message bars and turns calls from services into signals that the root screen acts on. A
 * message is either in shown_ with life_ running or in waiting_; it goes away through leave(),
 * whether by timeout, press, dismissal, hide or page change, and leave() brings in the next one.
 * Modal dialogs are matched by id: showModal() suspends on an event in pending_ until
 * completeModal() stores the result and fires that event.
 */
#include "app/services/navigation/appnavigator.h"

#include "base/async.h"
#include "base/logservice.h"

#include <QCoro/QCoroSignal>
#include <QJSValue>

namespace corvane {

AppNavigator::AppNavigator(QObject *parent)
    : AppNavigator(MessageLives {}, parent)
{
}

AppNavigator::AppNavigator(MessageLives lives, QObject *parent)
    : QObject(parent)
    , lives_(lives)
{
    life_.setSingleShot(true);
    connect(&life_, &QTimer::timeout, this, [this] { leave(Next::now); });
}

void AppNavigator::setAttached(bool attached)
{
    if (attached_ == attached)
        return;
    attached_ = attached;
    Q_EMIT attachedChanged();
}

void AppNavigator::showMessage(const QString &text)
{
    Q_EMIT messageRequested(text);
    enqueue(Message { nextMessageId_++, text, QString(), {} });
}

void AppNavigator::showMessageWithAction(const QString &text, const QString &action, std::function<void()> onAction)
{
    const int id = nextMessageId_++;
    Q_EMIT actionMessageRequested(id, text, action);
    enqueue(Message { id, text, action, std::move(onAction) });
}

void AppNavigator::messageActionPressed(int id)
{
    if (!shown_ || shown_->id != id)
        return;
    // Taken before the message goes, so a second press finds nothing to run.
    const std::function<void()> action = std::move(shown_->onAction);
    // Leaves before the action runs, so a message the action shows is not queued behind the one
    // just pressed.
    leave(Next::now);
    if (action)
        action();
}

void AppNavigator::dismissMessage(int id)
{
    if (shown_ && shown_->id == id)
        leave(Next::now);
}

void AppNavigator::hideCurrentMessage()
{
    Q_EMIT messageHidden();
    // The next waiting message follows on the next turn: whoever hid this one to show their own
    // gets theirs shown first.
    leave(Next::nextTurn);
}

void AppNavigator::pageChanged()
{
    ++pageGeneration_;
    // An undo offered on the page of servers means nothing on the home page.
    waiting_.removeIf([](const Message &message) { return !message.action.isEmpty(); });
    // The queue is purged before this call because leave() shows its first entry at once, which
    // could otherwise be another action from the old page.
    if (shown_ && !shown_->action.isEmpty())
        leave(Next::now);
}

void AppNavigator::enqueue(Message message)
{
    if (shown_)
        waiting_.append(std::move(message));
    else
        show(std::move(message));
}

void AppNavigator::show(Message message)
{
    const bool withAction = !message.action.isEmpty();
    shown_ = std::move(message);
    life_.start(withAction ? lives_.withAction : lives_.plain);
    Q_EMIT shownMessageChanged();
}

void AppNavigator::leave(Next next)
{
    life_.stop();
    if (!shown_)
        return;
    // Emptied before the signal, so a slot that reads the shown message gets id 0 and empty texts.
    shown_.reset();
    Q_EMIT shownMessageChanged();
    if (waiting_.isEmpty())
        return;
    if (next == Next::now) {
        showNext();
    } else if (!nextScheduled_) {
        // The flag keeps hide, show, hide within one turn from scheduling showNext() twice.
        nextScheduled_ = true;
        QTimer::singleShot(0, this, &AppNavigator::showNext);
    }
}

void AppNavigator::showNext()
{
    nextScheduled_ = false;
    // A caller may have shown its own message since the hide; the waiting one then stays queued
    // until that one leaves.
    if (!shown_ && !waiting_.isEmpty())
        show(waiting_.takeFirst());
}

void AppNavigator::push(const QUrl &page, const QVariantMap &properties)
{
    Q_EMIT pushRequested(page, properties);
}

void AppNavigator::pop()
{
    Q_EMIT popRequested();
}

void AppNavigator::closeModals()
{
    Q_EMIT closeModalsRequested();
}

QCoro::Task<QVariant> AppNavigator::showModal(QUrl dialog, QVariantMap properties)
{
    if (!attached_)
        co_return QVariant();
    const int id = nextId_++;
    auto answered = std::make_shared<OnceEvent>();
    // Registered before the signal goes out, so a slot that answers at once finds its entry.
    pending_.insert(id, answered);
    QPointer<AppNavigator> self(this);
    Q_EMIT modalRequested(id, dialog, properties);
    co_await answered->wait();
    // The navigator may be destroyed during the wait, and results_ with it.
    if (!self)
        co_return QVariant();
    co_return results_.take(id);
}

void AppNavigator::completeModal(int id, const QVariant &result)
{
    // Taking the entry makes a second answer, or an unknown id, a no-op. The result is stored
    // before fire(), since the woken waiter takes it from results_.
    std::shared_ptr<OnceEvent> answered = pending_.take(id);
    if (!answered)
        return;
    // QML hands over JS values; keep plain variants only.
    results_.insert(id, result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result);
    Q_EMIT modalCompleted(id);
    answered->fire();
}

} // namespace corvane
