/*
 * Forwards each read, write and removal to a wrapped store after the same wait, so the caller gets
 * the inner store's own answer, only later. Calls do not queue behind one another: two started
 * together wait side by side.
 */
#include "support/delayedkeyvaluestore.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace corvane {

DelayedKeyValueStore::DelayedKeyValueStore(std::shared_ptr<KeyValueStore> inner, std::chrono::milliseconds delay)
    : inner_(std::move(inner))
    , delay_(delay)
{
}

QCoro::Task<> DelayedKeyValueStore::wait() const
{
    // The timer lives in the coroutine's frame and so survives the suspension. It must be started
    // before the co_await, because awaiting an inactive timer does not suspend.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay_);
    co_await timer;
}

QCoro::Task<std::optional<QString>> DelayedKeyValueStore::getString(QString key)
{
    // The copy keeps the inner store alive if this object is destroyed during the wait; no member
    // is touched afterwards.
    auto inner = inner_;
    co_await wait();
    co_return co_await inner->getString(std::move(key));
}

QCoro::Task<std::optional<bool>> DelayedKeyValueStore::getBool(QString key)
{
    auto inner = inner_;
    co_await wait();
    co_return co_await inner->getBool(std::move(key));
}

QCoro::Task<std::optional<QStringList>> DelayedKeyValueStore::getStringList(QString key)
{
    auto inner = inner_;
    co_await wait();
    co_return co_await inner->getStringList(std::move(key));
}

QCoro::Task<> DelayedKeyValueStore::setString(QString key, QString value)
{
    auto inner = inner_;
    co_await wait();
    co_await inner->setString(std::move(key), std::move(value));
}

QCoro::Task<> DelayedKeyValueStore::setBool(QString key, bool value)
{
    auto inner = inner_;
    co_await wait();
    co_await inner->setBool(std::move(key), value);
}

QCoro::Task<> DelayedKeyValueStore::setStringList(QString key, QStringList value)
{
    auto inner = inner_;
    co_await wait();
    co_await inner->setStringList(std::move(key), std::move(value));
}

QCoro::Task<> DelayedKeyValueStore::remove(QString key)
{
    auto inner = inner_;
    co_await wait();
    co_await inner->remove(std::move(key));
}

} // namespace corvane
