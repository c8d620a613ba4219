#include "app/data/servermapper.h"

#include "app/data/configlink.h"
#include "app/services/logging/logservice.h"

#include <QSet>

namespace corvane {

namespace {
const QString untitled = QStringLiteral("Untitled");
}

std::optional<Server> ServerMapper::fromConfigUrl(const QString &link, const ServerNodes &serverNodes)
{
    const auto parsed = ConfigLink::parse(link);
    if (!parsed) {
        logger().warning(lc::catalogue, QStringLiteral("ServerMapper: failed to parse config URL"));
        return std::nullopt;
    }
    if (parsed->host().isEmpty() || parsed->userInfo().trimmed().isEmpty())
        return std::nullopt;

    const auto [namePart, category] = splitCategory(decodeRemarks(parsed->rawRemark()));
    QString countryCode;
    QString name;
    if (namePart.indexOf(u':') == 2 && namePart.size() > 3) {
        countryCode = namePart.left(2).toLower();
        name = namePart.mid(3).trimmed();
        if (countryCode.isEmpty() || name.isEmpty()) {
            countryCode.clear();
            name = untitled;
        }
    } else {
        name = namePart.trimmed();
        if (name.isEmpty())
            name = untitled;
    }

    QString configUrl = parsed->toRawLink();
    std::optional<QString> node;
    if (const auto label = serverNodes.constFind(configUrl); label != serverNodes.constEnd())
        if (QString normalised = label->trimmed().toLower(); !normalised.isEmpty())
            node = std::move(normalised);

    QString id = parsed->scheme().name() + u'|' + parsed->host().toLower() + u'|' + QString::number(parsed->port());
    if (node)
        id += u'|' + *node;
    return Server(std::move(id), std::move(node), std::move(countryCode), std::move(name), category, parsed->host(),
        std::move(configUrl));
}

QList<Server> ServerMapper::fromSubscription(const StoredSubscription &subscription)
{
    QList<Server> servers;
    servers.reserve(subscription.servers().size());
    QSet<QString> seen;
    seen.reserve(subscription.servers().size());
    for (const QString &link : subscription.servers()) {
        auto server = fromConfigUrl(link, subscription.serverNodes());
        if (!server || seen.contains(server->id()))
            continue;
        seen.insert(server->id());
        servers.append(std::move(*server));
    }
    return servers;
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
    const QString countryPart = remark.indexOf(u':') == 2 ? remark.left(3) : QString();
    QString categoryPart;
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

std::pair<QString, QString> ServerMapper::splitCategory(const QString &remarks)
{
    const qsizetype amp = remarks.lastIndexOf(u'&');
    if (amp < 0)
        return { remarks, Server::regularCategory };
    QString category = remarks.mid(amp + 1).trimmed();
    if (category.isEmpty() || category.compare(Server::regularCategory, Qt::CaseInsensitive) == 0)
        category = Server::regularCategory;
    return { remarks.left(amp).trimmed(), category };
}

QString ServerMapper::decodeRemarks(const std::optional<QString> &rawRemark)
{
    if (!rawRemark || rawRemark->isEmpty())
        return {};
    if (const auto decoded = ConfigLink::decodeComponent(*rawRemark))
        return decoded->trimmed();
    return rawRemark->trimmed();
}

} // namespace corvane
