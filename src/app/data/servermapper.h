#pragma once

#include "app/data/server.h"
#include "app/data/storedsubscription.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// Turns stored share links into catalogue entries. Pure apart from one warning for a link that
// does not parse.
//
// The remark of a link names the server: an optional two-letter country and ":", the display
// name, and optionally "&" and a category (the last "&" counts), e.g. "de: Frankfurt &Premium".
class ServerMapper
{
public:
    // `serverNodes` maps canonical links to node labels.
    static std::optional<Server> fromConfigUrl(const QString &link, const ServerNodes &serverNodes = {});
    // The catalogue of a stored record: links that do not map are skipped, and of several links
    // with one id only the first is kept.
    static QList<Server> fromSubscription(const StoredSubscription &subscription);
    // The same, mapped on a worker thread so that a large catalogue does not hold up the caller's
    // (UI) thread; the warnings are written on the caller's thread.
    static QCoro::Task<QList<Server>> fromSubscriptionLater(StoredSubscription subscription);
    // fromConfigUrl with the record's node labels.
    static std::optional<Server> fromStored(const QString &link, const StoredSubscription &subscription);
    // The link with its display name replaced, keeping the country prefix and the category of the
    // old remark; the canonical link unchanged for an empty name. None when the link does not parse.
    static std::optional<QString> withDisplayName(const QString &link, const QString &newName);
    // The canonical form of a link, or the text itself when it does not parse.
    static QString canonical(const QString &link);

    // One warning line per link that did not parse, for mappings done elsewhere (a worker
    // thread must not log).
    static void logUnparsable(qsizetype count);
};

} // namespace corvane
