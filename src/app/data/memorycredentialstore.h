#pragma once

#include "app/data/credentialstore.h"

#include <QHash>

namespace corvane {

// A CredentialStore that keeps its items in memory for the life of the object. For tests that
// need a password store but not a Secret Service.
class MemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString item) override;
    QCoro::Task<> write(QString item, QString value) override;
    QCoro::Task<> remove(QString item) override;

private:
    QHash<QString, QString> items_;
};

} // namespace corvane
