#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace corvane {

// Raised for a lookup of a type nobody registered, or a second registration of a type.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Process-wide table from a service type to how its instance is made. Everything runs on the
// UI thread, so there is no locking. The registry keeps its services until the program ends
// and then disposes them, last made first, while the application object still exists.
class ServiceRegistry
{
public:
    static ServiceRegistry &instance();

    // The same instance on every lookup.
    template<class T>
    void registerSingleton(std::shared_ptr<T> service)
    {
        add(typeid(T), typeName<T>(), Entry{Lifetime::singleton, {}, std::move(service)});
    }

    // Built by `make` on the first lookup, then kept. `make` may look up its own inputs.
    template<class T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> make)
    {
        add(typeid(T), typeName<T>(), Entry{Lifetime::lazySingleton, wrap(std::move(make)), {}});
    }

    // A new instance on every lookup.
    template<class T>
    void registerFactory(std::function<std::shared_ptr<T>()> make)
    {
        add(typeid(T), typeName<T>(), Entry{Lifetime::factory, wrap(std::move(make)), {}});
    }

    template<class T>
    std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(resolve(typeid(T), typeName<T>()));
    }

    template<class T>
    bool isRegistered() const
    {
        return entries_.count(std::type_index(typeid(T))) > 0;
    }

    // Releases every instance in the reverse order of creation, then forgets every
    // registration. The host calls it before the application object goes away.
    void disposeAll();

    // Tests only: forget every registration.
    void resetForTests();

private:
    enum class Lifetime { singleton, lazySingleton, factory };
    struct Entry
    {
        Lifetime lifetime;
        std::function<std::shared_ptr<void>()> make;
        std::shared_ptr<void> instance;
    };

    template<class T>
    static std::function<std::shared_ptr<void>()> wrap(std::function<std::shared_ptr<T>()> make)
    {
        return [make = std::move(make)]() -> std::shared_ptr<void> { return make(); };
    }

    template<class T>
    static QString typeName()
    {
        return QString::fromLatin1(typeid(T).name());
    }

    void add(std::type_index type, const QString &name, Entry entry);
    std::shared_ptr<void> resolve(std::type_index type, const QString &name);

    std::unordered_map<std::type_index, Entry> entries_;
    // Types whose instance exists, in the order the instances were made.
    std::vector<std::type_index> created_;
};

// Shorthand used across the app: `services().get<VpnBloc>()`.
inline ServiceRegistry &services()
{
    return ServiceRegistry::instance();
}

} // namespace corvane
