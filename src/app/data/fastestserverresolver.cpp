/*
 * Picks a server by combining two requests, one for the priority hosts and one that refreshes the
 * stored subscription. Without priority hosts the result is a failure, whereas a failed refresh
 * merely leaves the caller's list in use. The candidates are then reduced to regular servers, and
 * the first of these serves when no priority host matches.
 */
#include "app/data/fastestserverresolver.h"

#include "app/data/pickserverbypriorityhosts.h"
#include "app/data/servermapper.h"
#include "app/data/serverpriorityrepository.h"
#include "app/data/subscriptionrepository.h"
#include "base/logservice.h"

#include <optional>

namespace corvane {

FastestServerResolver::FastestServerResolver(
    std::shared_ptr<ServerPriorityRepository> priority, std::shared_ptr<SubscriptionRepository> subscriptions)
    : priority_(std::move(priority))
    , subscriptions_(std::move(subscriptions))
{ }

QCoro::Task<FastestServerResolution> FastestServerResolver::resolve(QList<Server> servers)
{
    const std::optional<StoredSubscription> stored = co_await subscriptions_->getCurrent();
    // A subscription without a source URL has nothing to refresh from, so the caller's list is
    // used as it is.
    const bool refreshes = stored && stored->sourceUrl() && !stored->sourceUrl()->isEmpty();

    // Both requests are under way before either is awaited.
    QCoro::Task<ServerPriorityResult> priorityTask = priority_->fetchPriorityHosts();
    std::optional<QCoro::Task<SubscriptionFetchResult>> refreshTask;
    if (refreshes)
        refreshTask.emplace(subscriptions_->refreshFromSavedUrl());

    const ServerPriorityResult priority = co_await std::move(priorityTask);
    std::optional<SubscriptionFetchResult> refresh;
    // Awaited before the priority result is judged, so a priority failure does not return while
    // the refresh is still running.
    if (refreshTask)
        refresh.emplace(co_await std::move(*refreshTask));

    if (!priority.isSuccess()) {
        logger().warning(
            lc::fastestTagged, QStringLiteral("Priority API failed: ") + serverPriorityStatusText(priority.status()));
        co_return FastestServerResolution::failure(FastestResolveStatus::priorityUnavailable);
    }
    // Only logged: the catalogue the caller passed in is still good enough to choose from.
    if (refresh && !refresh->isSuccess())
        logger().warning(
            lc::fastestTagged, QStringLiteral("Subscription refresh failed: ") + subscriptionFetchStatusText(refresh->status()));

    QList<Server> candidates = servers;
    // A refreshed catalogue replaces the caller's list even when it maps to no servers, which then
    // ends in noServers.
    if (refresh && refresh->isSuccess() && refresh->subscription()) {
        // A named task: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<QList<Server>> mapping = ServerMapper::fromSubscriptionLater(*refresh->subscription());
        candidates = co_await std::move(mapping);
    }
    if (candidates.isEmpty())
        co_return FastestServerResolution::failure(FastestResolveStatus::noServers);

    // Filtering comes before matching, so a priority host that belongs to a server that is not
    // regular cannot win. The order of the candidates is kept, which decides the fallback below.
    QList<Server> regular;
    for (const Server &server : candidates)
        if (server.isRegular())
            regular.append(server);
    if (regular.isEmpty())
        co_return FastestServerResolution::failure(FastestResolveStatus::noRegularServers);

    std::optional<Server> chosen = pickServerByPriorityHosts(priority.hosts(), regular);
    if (!chosen) {
        logger().warning(lc::fastestTagged, QStringLiteral("Priority hosts [") + priority.hosts().join(QStringLiteral(", "))
            + QStringLiteral("] did not match regular servers; falling back to first regular ")
            + regular.first().host());
        chosen = regular.first();
    }
    co_return FastestServerResolution::success(std::move(*chosen));
}

} // namespace corvane
