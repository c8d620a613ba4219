/*
 * Builds the object graph the key tests run against and takes it down again: the constructor fills
 * the global service registry with lazy singletons over one LocalDataSource, and the destructor
 * empties it. Tests and the code they call get the same instances, because the fixture's pointers
 * come out of that registry. Records are planted through the storage helper's data source and read
 * back through the repository. A background traffic refresh has to end before the registry is
 * emptied, so teardown settles first.
 */
#include "keystestsupport.h"
#include "support/appwiring.h"

#include "support/eventloop.h"

#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/data/memorycredentialstore.h"
#include "app/platform/http/apiclient.h"

using namespace corvane;

namespace keystest {

Catalogue::Catalogue(bool brokenStore)
{
    AppLogBuffer::instance().resetForTests();
    // Expected messages in the tests are English text, so the language cannot be left to the
    // system's.
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    local = brokenStore ? std::make_shared<LocalDataSource>(
                std::make_shared<SettingsKeyValueStore>(brokenDir.path()), std::make_shared<MemoryCredentialStore>())
                        : storage.local;

    ServiceRegistry &r = services();
    r.resetForTests();
    r.registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
    r.registerLazySingleton<ApiClient>([] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
    // Captures the fixture itself, so this row must not outlive it; the destructor's reset removes
    // it.
    r.registerLazySingleton<LocalDataSource>([this] { return local; });
    r.registerLazySingleton<SubscriptionRepository>([] {
        return std::make_shared<SubscriptionRepository>(services().get<LocalDataSource>(), services().get<ApiClient>());
    });
    r.registerLazySingleton<ServerSelectionBloc>([] {
        return std::make_shared<ServerSelectionBloc>(
            services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
    });
    r.registerLazySingleton<TrafficCubit>(
        [] { return std::make_shared<TrafficCubit>(services().get<SubscriptionRepository>()); });
    r.registerLazySingleton<SubscriptionImportService>([] {
        return std::make_shared<SubscriptionImportService>(services().get<SubscriptionRepository>());
    });
    test::registerKeyAndLinkActions();
    // Everything is registered by now, so each lookup can resolve its dependencies through the
    // factories above.
    repository = r.get<SubscriptionRepository>();
    selection = r.get<ServerSelectionBloc>();
    traffic = r.get<TrafficCubit>();
    importer = r.get<SubscriptionImportService>();
}

Catalogue::~Catalogue()
{
    settle();
    services().resetForTests();
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

QString Catalogue::address(const QString &name) const
{
    return server.url(u'/' + name);
}

void Catalogue::answer(const QString &name, catalogtest::FakeSubscriptionServer::Answer reply)
{
    server.answer(u'/' + name, std::move(reply));
}

void Catalogue::storeRecord(const StoredSubscription &record)
{
    // Goes to the working storage even when the fixture was built with the broken store.
    test::await(storage.local->setSubscriptionJson(QString::fromStdString(record.toJson().dump())));
}

QStringList Catalogue::storedServers()
{
    // A missing record and a record without servers both come back as an empty list.
    const std::optional<StoredSubscription> record = test::await(repository->getCurrent());
    return record ? record->servers() : QStringList();
}

void Catalogue::settle()
{
    test::spinUntil([this] { return !traffic->state().isRefreshing(); });
    // Loads the selection state started on its own.
    test::spinFor(20);
}

} // namespace keystest
