#include "app/services/keys/keyapplication.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/core/serviceregistry.h"
#include "app/core/stringstable.h"
#include "app/data/linkscheme.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "app/services/logging/logservice.h"

namespace corvane {

namespace {

QCoro::Task<ApplyKeyResult> applyServerConfig(QString link)
{
    const std::optional<Server> server = ServerMapper::fromConfigUrl(link);
    if (!server) {
        logger().warning(lc::keys, QStringLiteral("Add key validation failed: not mappable to Server"));
        co_return ApplyKeyResult(false, S::serverNotAddedInvalid());
    }
    try {
        auto repository = services().get<SubscriptionRepository>();
        // The canonical link, so that the same server pasted twice is seen as one.
        const AppendServerStatus status = co_await repository->appendServer(server->configUrl());
        if (status == AppendServerStatus::duplicate)
            co_return ApplyKeyResult(false, S::configAlreadyAdded());
        services().get<ServerSelectionBloc>()->add(ServerSelectionLoaded {});
        co_return ApplyKeyResult(true, S::serverAdded());
    } catch (...) {
        logger().error(
            lc::keys, QStringLiteral("Failed to append server config"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    co_return ApplyKeyResult(false, S::keySaveFailed());
}

QCoro::Task<ApplyKeyResult> applySubscriptionUrl(QString url)
{
    try {
        auto importer = services().get<SubscriptionImportService>();
        const SubscriptionFetchResult result = co_await importer->importSubscription(url);
        if (result.isSuccess()) {
            const bool several = result.subscription() && result.subscription()->servers().size() >= 2;
            co_return ApplyKeyResult(true, several ? S::serversAdded() : S::serverAdded());
        }
        co_return ApplyKeyResult(false, result.message().value_or(S::keyFetchFailed()));
    } catch (...) {
        logger().error(lc::keys, QStringLiteral("Failed to import subscription from url"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    co_return ApplyKeyResult(false, S::keySaveFailed());
}

} // namespace

QCoro::Task<ApplyKeyResult> applyBuiltKey(QString key)
{
    const QString trimmed = key.trimmed();
    const LinkScheme scheme = LinkScheme::detect(trimmed);
    if (scheme.isLink())
        co_return co_await applyServerConfig(trimmed);
    if (scheme == LinkScheme::subscriptionUrl)
        co_return co_await applySubscriptionUrl(trimmed);
    co_return ApplyKeyResult(false, S::serverNotAddedInvalid());
}

} // namespace corvane
