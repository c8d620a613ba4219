/*
 * Keeps the chosen routing categories for the chips and passes changes on to the repository. The
 * constructor without a repository looks one up in the service registry and delegates to the
 * other, which starts load(). toggle() changes the list in memory first and then starts the write.
 */
#include "app/presentation/home/routingchipsmodel.h"

#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/data/vpnrepository.h"
#include "app/services/logging/logservice.h"

#include <QPointer>

namespace corvane {

namespace {
std::shared_ptr<VpnRepository> registryRepository()
{
    // An exception from the lookup ends here as a warning and a null pointer, which the model
    // accepts, so it can still be created and toggled.
    try {
        return services().get<VpnRepository>();
    } catch (...) {
        logger().warning(lc::routing, QStringLiteral("Settings are not available; routing choices are not kept"),
            ErrorInfo::fromCurrentException());
        return nullptr;
    }
}
} // namespace

RoutingChipsModel::RoutingChipsModel(QObject *parent)
    : RoutingChipsModel(registryRepository(), parent)
{ }

RoutingChipsModel::RoutingChipsModel(std::shared_ptr<VpnRepository> repository, QObject *parent)
    : QObject(parent)
    , repository_(std::move(repository))
{
    if (repository_)
        fireAndForget(load());
}

QStringList RoutingChipsModel::categories()
{
    return { QStringLiteral("ads"), QStringLiteral("russian"), QStringLiteral("banks"), QStringLiteral("adult") };
}

QCoro::Task<> RoutingChipsModel::load()
{
    // Becomes null if the model is destroyed during the read; nothing of the model may be used
    // after the wait without checking it.
    QPointer<RoutingChipsModel> self(this);
    const std::shared_ptr<VpnRepository> repository = repository_;
    const QStringList stored = co_await repository->getRoutingCategories();
    if (!self)
        co_return;
    // Set before either signal, so a handler of selectedChanged already finds loaded true.
    loaded_ = true;
    if (stored != selected_) {
        selected_ = stored;
        Q_EMIT selectedChanged();
    }
    // Sent even when the stored list equals the current one, because it is how views learn that
    // the read is over.
    Q_EMIT loadedChanged();
}

void RoutingChipsModel::toggle(const QString &category)
{
    QStringList next = selected_;
    if (!next.removeOne(category))
        next.append(category);
    selected_ = next;
    Q_EMIT selectedChanged();
    if (repository_)
        fireAndForget(repository_->setRoutingCategories(next));
}

} // namespace corvane
