/*
 * Builds share links and servers for tests and fills the process-wide service registry that the
 * server list and settings pages draw on. The Catalogue constructor empties the registry,
 * registers the factories, then takes out the objects a test works with and connects the
 * navigator's signals to recording fields. A test then drives it through store() and connectVpn(),
 * and steers pings through the shared probe table. As the registry is shared by the whole process,
 * only one Catalogue should live at a time; its destructor clears the registry for the next test.
 */
#include "serverlisttestsupport.h"
#include "support/appwiring.h"

#include "base/async.h"
#include "base/serviceregistry.h"
#include "app/data/servermapper.h"
#include "app/platform/autostart/startatlogin.h"
#include "app/platform/http/apiclient.h"
#include "app/data/localdatasource.h"
#include "app/presentation/home/platformhomeconfig.h"
#include "app/presentation/trafficcubit.h"
#include "app/presentation/viewbridge.h"
#include "app/services/ads/adconfigservice.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/services/update/updateconfigservice.h"
#include "support/eventloop.h"

#include <QUrl>

using namespace corvane;

namespace serverlisttest {

// With "de", "Berlin" and "Premium" the remark is "de:Berlin&Premium", which goes into the
// fragment as "de%3ABerlin%26Premium".
QString link(const QString &host, const QString &country, const QString &name, const QString &category)
{
    QString remark = country + u':' + name;
    if (!category.isEmpty())
        remark += u'&' + category;
    return QStringLiteral("vless://11111111-2222-3333-4444-555555555555@") + host
        + QStringLiteral(":443?type=tcp&security=none#") + QString::fromLatin1(QUrl::toPercentEncoding(remark));
}

// The arguments must make a link that the mapper accepts, since its result is dereferenced
// directly.
Server server(const QString &host, const QString &country, const QString &name, const QString &category)
{
    return *ServerMapper::fromConfigUrl(link(host, country, name, category));
}

Catalogue::Catalogue()
{
    services().resetForTests();
    ViewHealth::instance()->reset();
    navigator = std::make_shared<AppNavigator>();
    // Registered as a ready object, so that the signals connected below come from the same
    // navigator the views get.
    services().registerSingleton<AppNavigator>(navigator);
    // These factories look up their own dependencies when they run, so their order here is free as
    // long as all are registered before the first get() below.
    services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
    services().registerLazySingleton<ApiClient>(
        [] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
    services().registerLazySingleton<LocalDataSource>([this] { return storage.local; });
    services().registerLazySingleton<SubscriptionRepository>([] {
        return std::make_shared<SubscriptionRepository>(services().get<LocalDataSource>(), services().get<ApiClient>());
    });
    services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
    services().registerLazySingleton<ServerSelectionBloc>([] {
        return std::make_shared<ServerSelectionBloc>(
            services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
    });
    // The probe shares the table and not this Catalogue. Tests change the table's fields; putting
    // another table into `probes` later would not reach the cubit.
    std::shared_ptr<Probes> table = probes;
    services().registerLazySingleton<ServerPingCubit>([table] {
        // The link is taken by value so that it outlives the waits of the coroutine.
        return std::make_shared<ServerPingCubit>([table](QString configUrl) -> QCoro::Task<int> {
            const QString host = ServerMapper::fromConfigUrl(configUrl)->host();
            // Noted before the wait, so a test can see that a held probe has begun.
            table->asked.append(host);
            while (table->held)
                co_await corvane::delay(std::chrono::milliseconds(5));
            // Looked up after the wait: a host added to `dead` while the probe is held still gives
            // -1, any other gives 42.
            co_return table->dead.contains(host) ? -1 : 42;
        });
    });
    // The root screen's other views, so that a page test of the whole root does not get the
    // start-up error page (the tunnel service also wants the LocalDataSource registered above).
    services().registerLazySingleton<TunnelService>([] { return test::tunnelServiceFromRegistry(); });
    services().registerLazySingleton<TrafficCubit>(
        [] { return std::make_shared<TrafficCubit>(services().get<SubscriptionRepository>()); });
    services().registerLazySingleton<SubscriptionImportService>([] {
        return std::make_shared<SubscriptionImportService>(services().get<SubscriptionRepository>());
    });
    test::registerKeyAndLinkActions();
    services().registerLazySingleton<RemoteConfigFetcher>([] { return std::make_shared<RemoteConfigFetcher>(); });
    services().registerLazySingleton<AdConfigService>(
        [] { return std::make_shared<AdConfigService>(services().get<RemoteConfigFetcher>()); });
    services().registerLazySingleton<UpdateConfigService>(
        [] { return std::make_shared<UpdateConfigService>(services().get<RemoteConfigFetcher>()); });
    services().registerLazySingleton<PlatformHomeConfig>(
        [] { return std::make_shared<PlatformHomeConfig>(PlatformHomeConfig::desktop()); });
    // The settings page's autostart entry goes into the test's own folder.
    services().registerLazySingleton<StartAtLogin>([this] {
        return std::make_shared<XdgAutostart>(QStringLiteral("com.corvane.vps"), QStringLiteral("Corvane VPS"),
            QStringLiteral("/usr/bin/corvane-vps"), QStringLiteral("--autostart"), autostartConfigHome());
    });
    // The first lookups run the factories; the fields then share their objects with the pages
    // under test.
    repository = services().get<SubscriptionRepository>();
    selection = services().get<ServerSelectionBloc>();
    ping = services().get<ServerPingCubit>();
    vpn = services().get<VpnBloc>();

    QObject::connect(
        navigator.get(), &AppNavigator::messageRequested, [this](const QString &text) { messages.append(text); });
    QObject::connect(navigator.get(), &AppNavigator::messageHidden, [this] { ++hidden; });
    QObject::connect(
        navigator.get(), &AppNavigator::actionMessageRequested, [this](int id, const QString &text, const QString &) {
            // A second message with the same id replaces the text of the first.
            actionMessages.insert(id, text);
            lastActionId = id;
        });
}

QString Catalogue::autostartConfigHome() const
{
    return storage.dir.filePath(QStringLiteral("config"));
}

Catalogue::~Catalogue()
{
    // Done in the destructor's body, while `storage` still exists, because some factories capture
    // this object.
    services().resetForTests();
    ViewHealth::instance()->reset();
}

void Catalogue::store(const QStringList &links)
{
    // The save has to finish first, or the selection could load the catalogue from before it.
    test::await(repository->save(StoredSubscription(links, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt)));
    test::await(selection->handle(ServerSelectionLoaded {}));
}

void Catalogue::connectVpn()
{
    vpn->add(TunnelStatusReceived { TunnelStatus { QStringLiteral("CONNECTED") } });
}

} // namespace serverlisttest
