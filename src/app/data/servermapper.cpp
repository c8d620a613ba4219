/*
 * Wraps the mapping of ServerCatalog and adds its log lines: the number of links that did not
 * parse goes to logUnparsable once the mapping is done, because the mapping itself must not log.
 * Single links, whole records and the worker-thread variant all take this route. Renaming and
 * canonical forms go straight through ConfigLink and write no log line.
 */
#include "app/data/servermapper.h"

#include "app/data/backgroundwork.h"
#include "app/data/configlink.h"
#include "app/data/servercatalog.h"
#include "base/logservice.h"

#include <algorithm>

namespace corvane {

std::optional<Server> ServerMapper::fromConfigUrl(const QString &link, const ServerNodes &serverNodes)
{
    ServerCatalog::Outcome outcome = ServerCatalog::Outcome::mapped;
    auto server = ServerCatalog::map(link, serverNodes, &outcome);
    // Only a link that does not parse is logged; an incomplete one passes without a warning.
    if (outcome == ServerCatalog::Outcome::unparsable)
        logUnparsable(1);
    return server;
}

QList<Server> ServerMapper::fromSubscription(const StoredSubscription &subscription)
{
    MappedCatalog catalog = ServerCatalog::fromSubscription(subscription);
    logUnparsable(catalog.unparsable);
    return std::move(catalog.servers);
}

QCoro::Task<QList<Server>> ServerMapper::fromSubscriptionLater(StoredSubscription subscription)
{
    // A named task: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<MappedCatalog> mapping = BackgroundWork::result(
        [stored = std::move(subscription)] { return ServerCatalog::fromSubscription(stored); });
    MappedCatalog catalog = co_await std::move(mapping);
    logUnparsable(catalog.unparsable);
    co_return std::move(catalog.servers);
}

void ServerMapper::logUnparsable(qsizetype count)
{
    // A catalogue full of broken links must not flood the console and push everything else out
    // of the log buffer.
    constexpr qsizetype lineLimit = 50;
    // With 120 broken links this writes 50 lines and then one saying that 70 more failed.
    for (qsizetype i = 0; i < std::min(count, lineLimit); ++i)
        logger().warning(lc::catalogue, QStringLiteral("ServerMapper: failed to parse config URL"));
    if (count > lineLimit)
        logger().warning(lc::catalogue, QStringLiteral("ServerMapper: %1 more config URLs failed to parse").arg(count - lineLimit));
}

std::optional<Server> ServerMapper::fromStored(const QString &link, const StoredSubscription &subscription)
{
    return fromConfigUrl(link, subscription.serverNodes());
}

std::optional<QString> ServerMapper::withDisplayName(const QString &link, const QString &newName)
{
    const auto parsed = ConfigLink::parse(link);
    if (!parsed)
        return std::nullopt;
    if (newName.isEmpty())
        return parsed->toRawLink();

    const QString remark = parsed->remark();
    // Renaming "de: Frankfurt &Premium" to "Paris" keeps "de:" and "&Premium" and gives
    // "de:Paris&Premium".
    const QString countryPart = remark.indexOf(u':') == 2 ? remark.left(3) : QString();
    QString categoryPart;
    // The last "&" starts the category, so a new name with its own "&" needs a category after it,
    // or its tail would be read as one.
    if (const qsizetype amp = remark.lastIndexOf(u'&'); amp >= 0)
        categoryPart = remark.mid(amp);
    else if (newName.contains(u'&'))
        categoryPart = u'&' + Server::regularCategory;
    return parsed->withRemark(countryPart + newName + categoryPart).toRawLink();
}

QString ServerMapper::canonical(const QString &link)
{
    const auto parsed = ConfigLink::parse(link);
    return parsed ? parsed->toRawLink() : link;
}

} // namespace corvane
