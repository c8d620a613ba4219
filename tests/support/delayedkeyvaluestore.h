#pragma once

#include "app/data/keyvaluestore.h"

#include <chrono>

namespace corvane {

// Passes every call on to another store after a fixed wait. Tests use it as a preference store
// that answers late, e.g. to show that start-up does not wait for it.
class DelayedKeyValueStore : public KeyValueStore
{
public:
    DelayedKeyValueStore(std::shared_ptr<KeyValueStore> inner, std::chrono::milliseconds delay);

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;

    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setBool(QString key, bool value) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QCoro::Task<> wait() const;

    std::shared_ptr<KeyValueStore> inner_;
    std::chrono::milliseconds delay_;
};

} // namespace corvane
