#pragma once

#include "app/data/fastestserverresolution.h"
#include "app/data/server.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace corvane {

class ServerPriorityRepository;
class SubscriptionRepository;

// Decides which server "Fastest" means: the first regular server named by the operator's priority
// hosts, looked up in a freshly refreshed catalogue. Measures nothing itself.
class FastestServerResolver
{
public:
    FastestServerResolver(
        std::shared_ptr<ServerPriorityRepository> priority, std::shared_ptr<SubscriptionRepository> subscriptions);

    // `servers` is the catalogue the caller has; a successful refresh replaces it. Raises only
    // when the refreshed catalogue cannot be stored.
    QCoro::Task<FastestServerResolution> resolve(QList<Server> servers);

private:
    std::shared_ptr<ServerPriorityRepository> priority_;
    std::shared_ptr<SubscriptionRepository> subscriptions_;
};

} // namespace corvane
