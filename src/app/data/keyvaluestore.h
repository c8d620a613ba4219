#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// A read or write of the preference store failed, or a stored value has another type than the
// one asked for.
class PreferenceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The store answered, but the value under the key has another type than the one asked for.
class PreferenceTypeError : public PreferenceError
{
public:
    using PreferenceError::PreferenceError;
};

// The application's key-value preferences: strings, booleans and string lists under text keys.
// Every call is asynchronous so that a store is free to answer late. Reads give none for an
// absent key; failures are raised as PreferenceError.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<std::optional<bool>> getBool(QString key) = 0;
    virtual QCoro::Task<std::optional<QStringList>> getStringList(QString key) = 0;

    virtual QCoro::Task<> setString(QString key, QString value) = 0;
    virtual QCoro::Task<> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<> setStringList(QString key, QStringList value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // The store a LocalDataSource built without one uses: the user's QSettings store, unless a
    // test has put another in place.
    static std::shared_ptr<KeyValueStore> makeDefault();
    // Makes makeDefault() hand out `store` from now on; nullptr restores the real store.
    static void setDefaultForTests(std::shared_ptr<KeyValueStore> store);
};

} // namespace corvane
