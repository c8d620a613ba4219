/*
 * Builds a tunnel service and two lazy registrations out of the shared service registry. Services
 * are looked up by type: the tunnel service's at once, those of the two factories only when a
 * factory runs, so a test may still register them after registerKeyAndLinkActions().
 */
#include "support/appwiring.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/data/fastestserverresolver.h"
#include "app/data/subscriptionrepository.h"
#include "app/data/localdatasource.h"
#include "app/presentation/deeplink/deeplinkactions.h"
#include "app/services/history/connectionhistoryservice.h"
#include "app/services/keys/keyapplication.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/tunnel/adminpasswordprompt.h"
#include "base/serviceregistry.h"

namespace corvane::test {

namespace {

template<class T>
std::shared_ptr<T> registered()
{
    // Asks before fetching, so a type that nobody registered gives a null pointer and get() is not
    // reached.
    return services().isRegistered<T>() ? services().get<T>() : nullptr;
}

} // namespace

std::shared_ptr<TunnelService> tunnelServiceFromRegistry(TunnelServiceOptions options)
{
    TunnelServiceDependencies deps {
        .settings = registered<LocalDataSource>(),
        .vpn = registered<VpnBloc>(),
        .selection = registered<ServerSelectionBloc>(),
        .fastest = registered<FastestServerResolver>(),
        .history = registered<ConnectionHistoryService>(),
        .passwordPrompt = registered<AdminPasswordPrompt>(),
        .navigator = registered<AppNavigator>(),
    };
    return std::make_shared<TunnelService>(std::move(deps), std::move(options));
}

void registerKeyAndLinkActions()
{
    services().registerLazySingleton<KeyApplication>([] {
        return std::make_shared<KeyApplication>(
            services().get<SubscriptionRepository>(), services().get<SubscriptionImportService>());
    });
    services().registerLazySingleton<DeeplinkActions>([] {
        // The selection and the import service go through get() and so must be registered by the
        // time this factory runs; the tunnel service may be absent and is then passed as null.
        return std::make_shared<ServiceDeeplinkActions>(services().get<ServerSelectionBloc>(),
            services().get<SubscriptionImportService>(), registered<TunnelService>());
    });
}

} // namespace corvane::test
