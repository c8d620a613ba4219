/*
 * Routes a pasted key by its scheme and turns the outcome into a result with a text for the user.
 * apply() sends a share link to applyServerConfig() and a subscription address to
 * applySubscriptionUrl(); other text is refused without touching storage. Both paths catch what
 * the repository or the importer raises, log it and end with the save-failed message.
 */
#include "app/services/keys/keyapplication.h"

#include "app/text/stringstable.h"
#include "app/data/linkscheme.h"
#include "app/data/servermapper.h"
#include "app/data/subscriptionrepository.h"
#include "app/services/keys/subscriptionimportservice.h"
#include "base/logservice.h"

namespace corvane {

KeyApplication::KeyApplication(
    std::shared_ptr<SubscriptionRepository> repository, std::shared_ptr<SubscriptionImportService> importer)
    : repository_(std::move(repository))
    , importer_(std::move(importer))
{ }

QCoro::Task<ApplyKeyResult> KeyApplication::applyServerConfig(QString link)
{
    const std::optional<Server> server = ServerMapper::fromConfigUrl(link);
    if (!server) {
        logger().warning(lc::keys, QStringLiteral("Add key validation failed: not mappable to Server"));
        co_return ApplyKeyResult(false, S::serverNotAddedInvalid());
    }
    try {
        // The local copy keeps the repository alive through the wait, even if this object is
        // destroyed meanwhile; nothing after the wait uses a member.
        const std::shared_ptr<SubscriptionRepository> repository = repository_;
        // The canonical link, so that the same server pasted twice is seen as one.
        const AppendServerStatus status = co_await repository->appendServer(server->configUrl());
        // A duplicate is an ordinary status, not an exception, but the user sees it as a failure.
        if (status == AppendServerStatus::duplicate)
            co_return ApplyKeyResult(false, S::configAlreadyAdded());
        co_return ApplyKeyResult(true, S::serverAdded());
    } catch (...) {
        logger().error(
            lc::keys, QStringLiteral("Failed to append server config"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    // Reached only after an exception was caught above.
    co_return ApplyKeyResult(false, S::keySaveFailed());
}

QCoro::Task<ApplyKeyResult> KeyApplication::applySubscriptionUrl(QString url)
{
    try {
        const std::shared_ptr<SubscriptionImportService> importer = importer_;
        const SubscriptionFetchResult result = co_await importer->importSubscription(url);
        if (result.isSuccess()) {
            // Two or more servers select the plural text; one server, or a success without a
            // subscription object, selects the singular.
            const bool several = result.subscription() && result.subscription()->servers().size() >= 2;
            co_return ApplyKeyResult(true, several ? S::serversAdded() : S::serverAdded());
        }
        // The message that came with the fetch result wins; the general text is used only when
        // there is none.
        co_return ApplyKeyResult(false, result.message().value_or(S::keyFetchFailed()));
    } catch (...) {
        logger().error(lc::keys, QStringLiteral("Failed to import subscription from url"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    co_return ApplyKeyResult(false, S::keySaveFailed());
}

QCoro::Task<ApplyKeyResult> KeyApplication::apply(QString key)
{
    // Detection and both paths work on the trimmed text, so a line break copied along with the key
    // does no harm.
    const QString trimmed = key.trimmed();
    const LinkScheme scheme = LinkScheme::detect(trimmed);
    if (scheme.isLink())
        co_return co_await applyServerConfig(trimmed);
    if (scheme == LinkScheme::subscriptionUrl)
        co_return co_await applySubscriptionUrl(trimmed);
    co_return ApplyKeyResult(false, S::serverNotAddedInvalid());
}

} // namespace corvane
