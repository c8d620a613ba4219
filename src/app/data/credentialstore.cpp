/*
 * Chooses the credential store handed out by default: the override when one is set, otherwise a
 * new keychain store on each call.
 */
#include "app/data/credentialstore.h"

#include "app/data/keychaincredentialstore.h"

namespace corvane {

namespace {
std::shared_ptr<CredentialStore> &defaultOverride()
{
    static std::shared_ptr<CredentialStore> store;
    return store;
}
} // namespace

// An override is shared by all callers that get it.
std::shared_ptr<CredentialStore> CredentialStore::makeDefault()
{
    if (auto store = defaultOverride())
        return store;
    return std::make_shared<KeychainCredentialStore>();
}

void CredentialStore::setDefaultForTests(std::shared_ptr<CredentialStore> store)
{
    defaultOverride() = std::move(store);
}

} // namespace corvane
