/*
 * Turns the body of a subscription answer into a StoredSubscription, or into a problem with a
 * detail text. The checks go from the outside in: JSON, object, expiry date, then the server list,
 * and the first that fails ends the reading through failed(). Single entries are treated more
 * gently: one that is no share link is counted and passed over while the rest are kept. Node
 * labels come in a second array and are matched to servers by position.
 */
#include "app/data/subscriptionresponse.h"

#include "app/data/configlink.h"
#include "app/data/linkscheme.h"
#include "base/untrustedjson.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

namespace {

// Leaves `record` empty, so a result carries either a record or a problem other than none.
SubscriptionResponse failed(SubscriptionResponse::Problem problem, std::string detail)
{
    SubscriptionResponse response;
    response.problem = problem;
    response.detail = std::move(detail);
    return response;
}

// The key under which a label is kept. Parsing and writing back brings different spellings of one
// link to the same text; a link that does not parse serves as its own key.
QString canonicalForm(const QString &link)
{
    const auto parsed = ConfigLink::parse(link);
    return parsed ? parsed->toRawLink() : link;
}

} // namespace

SubscriptionResponse SubscriptionResponse::read(const QByteArray &body, const QString &url, bool allowEmpty)
{
    QJsonDocument document;
    try {
        document = UntrustedJson::parseDocument(body, "Subscription response");
    } catch (const JsonReadError &e) {
        return failed(Problem::unreadableJson, e.what());
    }
    if (!document.isObject())
        return failed(Problem::wrongShape, "the answer is not an object");
    const QJsonObject json = document.object();

    // A missing member reads as undefined, which is no string, so this one test covers both
    // missing and mistyped.
    const QJsonValue expiresText = json.value(QLatin1String("expires_at"));
    if (!expiresText.isString())
        return failed(Problem::wrongShape, "expires_at is not a string");
    const auto expiresAt = StoredSubscription::parseInstant(expiresText.toString());
    if (!expiresAt)
        return failed(Problem::wrongShape, "expires_at is not a date");
    // Checked apart from parsing: the text is a proper date here, but a record holding it could
    // not be written back.
    if (!StoredSubscription::isStorable(*expiresAt))
        return failed(Problem::unstorableExpiry, "expires_at lies outside the years 1 to 9999");

    const QJsonValue entryList = json.value(QLatin1String("servers"));
    if (!entryList.isArray())
        return failed(Problem::wrongShape, "servers is not a list");
    const QJsonArray entries = entryList.toArray();
    if (entries.isEmpty() && !allowEmpty)
        return failed(Problem::wrongShape, "servers is empty");

    // Labels are optional. toArray() gives an empty array for a missing or mistyped member, so bad
    // labels do not cost the user the servers.
    const QJsonArray nodeLabels = json.value(QLatin1String("server_nodes")).toArray();
    SubscriptionResponse response;
    QStringList servers;
    servers.reserve(entries.size());
    ServerNodes serverNodes;
    // `i` counts entries as sent, not links kept, so labels stay aligned after a skip: with
    // servers [bad, A] and labels ["x", "y"], A gets "y".
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        QString link = entry.toString();
        if (!entry.isString() || !LinkScheme::detect(link).isLink()) {
            ++response.skippedEntries;
            continue;
        }
        if (i < nodeLabels.size()) {
            // A label that is not a string reads as "" and is dropped like a blank one.
            const QString label = nodeLabels.at(i).toString().trimmed();
            if (!label.isEmpty())
                serverNodes.insert(canonicalForm(link), label);
        }
        // The move comes last because canonicalForm() above still reads the link.
        servers.append(std::move(link));
    }

    // An absent figure stays none instead of becoming 0: TrafficQuota takes no limit as unknown,
    // but a limit of 0 as unlimited.
    const auto bytes = [&](QLatin1String key) -> std::optional<qint64> {
        const auto member = json.constFind(key);
        return member == json.constEnd() ? std::nullopt : StoredSubscription::parseOptionalBytes(*member);
    };
    response.record = StoredSubscription(std::move(servers), *expiresAt, SubscriptionSource::subscription, url,
        bytes(QLatin1String("traffic_limit_bytes")), bytes(QLatin1String("traffic_used_bytes")), std::move(serverNodes));
    return response;
}

} // namespace corvane
