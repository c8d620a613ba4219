#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// The secure credential store could not be read or written. The text never holds a secret.
class CredentialStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Secrets of the application, kept outside the preference store, by item name.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // None when the item does not exist.
    virtual QCoro::Task<std::optional<QString>> read(QString item) = 0;
    // Replaces the item's value, creating the item when needed.
    virtual QCoro::Task<> write(QString item, QString value) = 0;
    // Deletes the item; deleting an absent item is not an error.
    virtual QCoro::Task<> remove(QString item) = 0;

    // The store a LocalDataSource built without one uses: the platform keychain, unless a test
    // has put another in place.
    static std::shared_ptr<CredentialStore> makeDefault();
    // Makes makeDefault() hand out `store` from now on; nullptr restores the keychain.
    static void setDefaultForTests(std::shared_ptr<CredentialStore> store);
};

} // namespace corvane
