#pragma once

#include "app/data/credentialstore.h"

namespace corvane {

// CredentialStore over QtKeychain: the login keychain on macOS, the Secret Service (GNOME
// Keyring, KWallet) on Linux. Items belong to one service name, the application identifier
// from the build settings unless told otherwise. There is no fallback to a plain file: when no
// secure store answers, the operations fail.
class KeychainCredentialStore : public CredentialStore
{
public:
    KeychainCredentialStore();
    explicit KeychainCredentialStore(QString service);

    QString service() const { return service_; }

    QCoro::Task<std::optional<QString>> read(QString item) override;
    QCoro::Task<> write(QString item, QString value) override;
    QCoro::Task<> remove(QString item) override;

private:
    QString service_;
};

} // namespace corvane
