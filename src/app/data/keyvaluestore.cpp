/*
 * Picks the preference store: makeDefault() returns the store set by setDefaultForTests() while
 * there is one, and otherwise builds a new SettingsKeyValueStore on every call.
 */
#include "app/data/keyvaluestore.h"

#include "app/data/settingskeyvaluestore.h"

namespace corvane {

namespace {
std::shared_ptr<KeyValueStore> &defaultOverride()
{
    static std::shared_ptr<KeyValueStore> store;
    return store;
}
} // namespace

std::shared_ptr<KeyValueStore> KeyValueStore::makeDefault()
{
    if (auto store = defaultOverride())
        return store;
    return std::make_shared<SettingsKeyValueStore>();
}

void KeyValueStore::setDefaultForTests(std::shared_ptr<KeyValueStore> store)
{
    defaultOverride() = std::move(store);
}

} // namespace corvane
