/*
 * Builds a server entry and settles where its host lives: as a position inside the id when the
 * same text stands there, otherwise as a string of its own.
 */
#include "app/data/server.h"

namespace corvane {

const QString Server::regularCategory = QStringLiteral("Обычные");

Server::Server(QString id, std::optional<QString> node, QString countryCode, QString name, QString category,
    QStringView host, QString configUrl)
    : id_(std::move(id))
    , node_(std::move(node))
    , countryCode_(std::move(countryCode))
    , name_(std::move(name))
    , category_(std::move(category))
    , configUrl_(std::move(configUrl))
{
    // Ids are "scheme|host|port[|node]", with the host in lower case.
    const qsizetype at = id_.indexOf(u'|') + 1;
    const QStringView rest = at > 0 ? QStringView(id_).sliced(at) : QStringView();
    // The match must end at a bar or at the end of the id, or "a.com" would pass for the start of
    // "a.com.net". A host written "A.com" differs from the lower-case id and is stored separately.
    if (!host.isEmpty() && rest.startsWith(host) && (rest.size() == host.size() || rest[host.size()] == u'|')) {
        hostAt_ = at;
        hostLength_ = host.size();
    } else {
        host_ = host.toString();
    }
}

} // namespace corvane
