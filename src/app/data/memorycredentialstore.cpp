/*
 * Serves credentials from a hash keyed by item name; writing a name again replaces its value, and
 * removing an absent one changes nothing.
 */
#include "app/data/memorycredentialstore.h"

namespace corvane {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString item)
{
    const auto it = items_.constFind(item);
    if (it == items_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryCredentialStore::write(QString item, QString value)
{
    items_.insert(item, value);
    // Makes this body a coroutine, which is what produces the returned task.
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString item)
{
    items_.remove(item);
    co_return;
}

} // namespace corvane
