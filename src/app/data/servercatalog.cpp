#include "app/data/servercatalog.h"

#include "app/data/configlink.h"

#include <QSet>

namespace corvane {

namespace {
const QString untitled = QStringLiteral("Untitled");
}

std::optional<Server> ServerCatalog::map(const QString &link, const ServerNodes &serverNodes, Outcome *outcome)
{
    const auto report = [outcome](Outcome value) {
        if (outcome != nullptr)
            *outcome = value;
    };
    const auto parsed = ConfigLink::parse(link);
    if (!parsed) {
        report(Outcome::unparsable);
        return std::nullopt;
    }
    if (parsed->host().isEmpty() || parsed->userInfo().trimmed().isEmpty()) {
        report(Outcome::incomplete);
        return std::nullopt;
    }
    report(Outcome::mapped);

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
    if (!serverNodes.isEmpty())
        if (const auto label = serverNodes.constFind(configUrl); label != serverNodes.constEnd())
            if (QString normalised = label->trimmed().toLower(); !normalised.isEmpty())
                node = std::move(normalised);

    const QString schemeName = parsed->scheme().name();
    const QString port = QString::number(parsed->port());
    QString id;
    id.reserve(schemeName.size() + parsed->host().size() + port.size() + 2 + (node ? node->size() + 1 : 0));
    id += schemeName;
    id += u'|';
    id += parsed->host().toLower();
    id += u'|';
    id += port;
    if (node) {
        id += u'|';
        id += *node;
    }
    return Server(std::move(id), std::move(node), std::move(countryCode), std::move(name), category, parsed->host(),
        std::move(configUrl));
}

MappedCatalog ServerCatalog::fromSubscription(const StoredSubscription &subscription)
{
    MappedCatalog catalog;
    catalog.servers.reserve(subscription.servers().size());
    QSet<QString> seen;
    seen.reserve(subscription.servers().size());
    for (const QString &link : subscription.servers()) {
        Outcome outcome = Outcome::mapped;
        auto server = map(link, subscription.serverNodes(), &outcome);
        if (outcome == Outcome::unparsable)
            ++catalog.unparsable;
        if (!server)
            continue;
        const auto before = seen.size();
        seen.insert(server->id());
        if (seen.size() == before)
            continue;
        catalog.servers.append(std::move(*server));
    }
    return catalog;
}

std::pair<QString, QString> ServerCatalog::splitCategory(const QString &remarks)
{
    const qsizetype amp = remarks.lastIndexOf(u'&');
    if (amp < 0)
        return { remarks, Server::regularCategory };
    QString category = remarks.mid(amp + 1).trimmed();
    if (category.isEmpty() || category.compare(Server::regularCategory, Qt::CaseInsensitive) == 0)
        category = Server::regularCategory;
    return { remarks.left(amp).trimmed(), category };
}

QString ServerCatalog::decodeRemarks(const std::optional<QString> &rawRemark)
{
    if (!rawRemark || rawRemark->isEmpty())
        return {};
    if (const auto decoded = ConfigLink::decodeComponent(*rawRemark))
        return decoded->trimmed();
    return rawRemark->trimmed();
}

} // namespace corvane
