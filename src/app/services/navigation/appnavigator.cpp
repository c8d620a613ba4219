#include "app/services/navigation/appnavigator.h"

#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QCoro/QCoroSignal>

namespace corvane {

AppNavigator::AppNavigator(Handle, QObject *parent)
    : QObject(parent)
{
}

AppNavigator *AppNavigator::create(QQmlEngine *, QJSEngine *engine)
{
    // Without a registry entry (a failed start-up) the screens still get a navigator; nothing
    // outside them can reach it then.
    static const std::shared_ptr<AppNavigator> fallback = std::make_shared<AppNavigator>(Handle{});
    AppNavigator *navigator = services().isRegistered<AppNavigator>() ? services().get<AppNavigator>().get() : fallback.get();
    engine->setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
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
