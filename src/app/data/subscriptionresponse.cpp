#include "app/data/subscriptionresponse.h"

#include "app/data/configlink.h"
#include "app/data/linkscheme.h"
#include "app/data/untrustedjson.h"

namespace corvane {

namespace {

using ReadJson = StoredSubscription::ReadJson;

SubscriptionResponse failed(SubscriptionResponse::Problem problem, std::string detail)
{
    SubscriptionResponse response;
    response.problem = problem;
    response.detail = std::move(detail);
    return response;
}

QString canonicalForm(const QString &link)
{
    const auto parsed = ConfigLink::parse(link);
    return parsed ? parsed->toRawLink() : link;
}

} // namespace

SubscriptionResponse SubscriptionResponse::read(const QByteArray &body, const QString &url, bool allowEmpty)
{
    ReadJson json;
    try {
        json = UntrustedJson::parse(std::string_view(body.constData(), size_t(body.size())), "Subscription response");
    } catch (const JsonReadError &e) {
        return failed(Problem::unreadableJson, e.what());
    }
    if (!json.is_object())
        return failed(Problem::wrongShape, "the answer is not an object");

    const auto expiresText = json.find("expires_at");
    if (expiresText == json.end() || !expiresText->is_string())
        return failed(Problem::wrongShape, "expires_at is not a string");
    const auto expiresAt = StoredSubscription::parseInstant(QString::fromStdString(expiresText->get<std::string>()));
    if (!expiresAt)
        return failed(Problem::wrongShape, "expires_at is not a date");
    if (!StoredSubscription::isStorable(*expiresAt))
        return failed(Problem::unstorableExpiry, "expires_at lies outside the years 1 to 9999");

    const auto entries = json.find("servers");
    if (entries == json.end() || !entries->is_array())
        return failed(Problem::wrongShape, "servers is not a list");
    if (entries->empty() && !allowEmpty)
        return failed(Problem::wrongShape, "servers is empty");

    const auto labels = json.find("server_nodes");
    const ReadJson *nodeLabels = labels != json.end() && labels->is_array() ? &*labels : nullptr;
    SubscriptionResponse response;
    QStringList servers;
    servers.reserve(qsizetype(entries->size()));
    ServerNodes serverNodes;
    for (size_t i = 0; i < entries->size(); ++i) {
        const ReadJson &entry = (*entries)[i];
        QString link = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
        if (!entry.is_string() || !LinkScheme::detect(link).isLink()) {
            ++response.skippedEntries;
            continue;
        }
        if (nodeLabels != nullptr && nodeLabels->size() > i && (*nodeLabels)[i].is_string()) {
            const QString label = QString::fromStdString((*nodeLabels)[i].get<std::string>()).trimmed();
            if (!label.isEmpty())
                serverNodes.insert(canonicalForm(link), label);
        }
        servers.append(std::move(link));
    }

    const auto bytes = [&](const char *key) -> std::optional<qint64> {
        const auto member = json.find(key);
        return member == json.end() ? std::nullopt : StoredSubscription::parseOptionalBytes(*member);
    };
    response.record = StoredSubscription(std::move(servers), *expiresAt, SubscriptionSource::subscription, url,
        bytes("traffic_limit_bytes"), bytes("traffic_used_bytes"), std::move(serverNodes));
    return response;
}

} // namespace corvane
