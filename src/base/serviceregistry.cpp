/*
 * Maps each service type to one entry and hands out its instance as shared_ptr<void>, which the
 * header's templates cast back. created_ records kept instances as they come into being, and
 * disposeAll() walks it backwards.
 */
#include "base/serviceregistry.h"

#include <cxxabi.h>

namespace corvane {

namespace {

QString readable(const QString &mangled)
{
    int status = 0;
    const QByteArray raw = mangled.toLatin1();
    char *name = abi::__cxa_demangle(raw.constData(), nullptr, nullptr, &status);
    if (status != 0 || name == nullptr)
        return mangled;
    QString result = QString::fromLatin1(name);
    std::free(name);
    return result;
}

} // namespace

ServiceRegistry &ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::add(std::type_index type, const QString &name, Entry entry)
{
    if (entries_.count(type) > 0)
        throw RegistryError(("Type " + readable(name) + " is already registered").toStdString());
    // Read before entry is moved from. A ready singleton counts as created now, a lazy one after
    // its first build; factory products are not tracked.
    const bool made = entry.instance != nullptr;
    entries_.emplace(type, std::move(entry));
    if (made)
        created_.push_back(type);
}

std::shared_ptr<void> ServiceRegistry::resolve(std::type_index type, const QString &name)
{
    auto it = entries_.find(type);
    if (it == entries_.end())
        throw RegistryError(("Type " + readable(name) + " is not registered").toStdString());
    Entry &entry = it->second;
    switch (entry.lifetime) {
    case Lifetime::singleton:
        return entry.instance;
    case Lifetime::lazySingleton:
        if (!entry.instance) {
            // Build outside the map entry: the constructor may register or look up others.
            auto made = entry.make();
            // make() may have changed the map, which can invalidate `it`, so the entry is looked
            // up anew. If a nested lookup already stored an instance, that one wins and `made` is
            // dropped.
            auto again = entries_.find(type);
            if (again != entries_.end() && !again->second.instance) {
                again->second.instance = made;
                // Lazy inputs that make() looked up are already in the list: if building A creates
                // B, the order is B, A, and disposal releases A first.
                created_.push_back(type);
            }
            return again != entries_.end() ? again->second.instance : made;
        }
        return entry.instance;
    case Lifetime::factory:
        return entry.make();
    }
    return {};
}

void ServiceRegistry::disposeAll()
{
    // One at a time, last made first: a service may still use what it was made from.
    while (!created_.empty()) {
        const std::type_index type = created_.back();
        created_.pop_back();
        auto it = entries_.find(type);
        if (it == entries_.end())
            continue;
        // The entry is emptied before the reference is released, so a destructor cannot get the
        // dying instance from here.
        std::shared_ptr<void> instance = std::move(it->second.instance);
        it->second.instance.reset();
        instance.reset();
    }
    entries_.clear();
}

void ServiceRegistry::resetForTests()
{
    entries_.clear();
    created_.clear();
}

} // namespace corvane
