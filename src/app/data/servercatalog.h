#pragma once

#include "app/data/server.h"
#include "app/data/storedsubscription.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// The catalogue of a stored record, with a count of the links that did not parse.
struct MappedCatalog
{
    QList<Server> servers;
    qsizetype unparsable = 0;
};

// The mapping from share links to catalogue entries without any logging or shared state, so that
// large catalogues can be mapped on a worker thread. ServerMapper adds the log line.
class ServerCatalog
{
public:
    enum class Outcome { mapped, unparsable, incomplete };

    // The entry of one link; `outcome` tells a link that does not parse from one without host
    // or user info. Links of the usual shapes are read in place (LinkScan), the rest through
    // ConfigLink.
    static std::optional<Server> map(const QString &link, const ServerNodes &serverNodes, Outcome *outcome = nullptr);
    // The same, always through ConfigLink: what map() must give for every link.
    static std::optional<Server> mapThroughConfigLink(
        const QString &link, const ServerNodes &serverNodes, Outcome *outcome = nullptr);
    // Every link that maps, the first of each id, in stored order.
    static MappedCatalog fromSubscription(const StoredSubscription &subscription);

    static QString decodeRemarks(const std::optional<QString> &rawRemark);
};

} // namespace corvane
