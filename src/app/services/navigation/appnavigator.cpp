#include "app/services/navigation/appnavigator.h"

#include "base/async.h"
#include "base/logservice.h"

#include <QCoro/QCoroSignal>
#include <QJSValue>

namespace corvane {

AppNavigator::AppNavigator(QObject *parent)
    : QObject(parent)
{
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
}

void AppNavigator::showMessageWithAction(const QString &text, const QString &action, std::function<void()> onAction)
{
    const int id = nextMessageId_++;
    messageActions_.insert(id, std::move(onAction));
    Q_EMIT actionMessageRequested(id, text, action);
}

void AppNavigator::messageActionPressed(int id)
{
    // Once only, however often the button is pressed.
    if (std::function<void()> action = messageActions_.take(id))
        action();
}

void AppNavigator::messageClosed(int id)
{
    messageActions_.remove(id);
}

void AppNavigator::hideCurrentMessage()
{
    Q_EMIT messageHidden();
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
    pending_.insert(id, answered);
    QPointer<AppNavigator> self(this);
    Q_EMIT modalRequested(id, dialog, properties);
    co_await answered->wait();
    if (!self)
        co_return QVariant();
    co_return results_.take(id);
}

void AppNavigator::completeModal(int id, const QVariant &result)
{
    std::shared_ptr<OnceEvent> answered = pending_.take(id);
    if (!answered)
        return;
    // QML hands over JS values; keep plain variants only.
    results_.insert(id, result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result);
    Q_EMIT modalCompleted(id);
    answered->fire();
}

} // namespace corvane
