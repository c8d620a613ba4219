/*
 * Indexes the servers by name in one pass and then looks the hosts up in turn, so the order of
 * `hosts` decides before the order of the servers does.
 */
#include "app/data/pickserverbypriorityhosts.h"

#include <QHash>

namespace corvane {

std::optional<Server> pickServerByPriorityHosts(const QStringList &hosts, const QList<Server> &servers)
{
    if (hosts.isEmpty() || servers.isEmpty())
        return std::nullopt;

    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const Server &server = servers.at(i);
        const QStringView name = server.node() ? QStringView(*server.node()) : server.hostView();
        const QString key = name.trimmed().toString().toLower();
        // insert() would replace an earlier entry: with servers 0 and 3 both named "a", the key
        // must stay at 0.
        if (!byKey.contains(key))
            byKey.insert(key, i);
    }

    for (const QString &host : hosts) {
        const auto found = byKey.constFind(host.trimmed().toLower());
        if (found != byKey.constEnd())
            return servers.at(*found);
    }
    return std::nullopt;
}

} // namespace corvane
