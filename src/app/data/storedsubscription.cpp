#include "app/data/storedsubscription.h"

#include "app/data/linkscheme.h"
#include "app/data/untrustedjson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

using Json = StoredSubscription::Json;

std::optional<qint64> parseWholeNumber(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    const qsizetype start = (digits[0] == u'+' || digits[0] == u'-') ? 1 : 0;
    if (start == digits.size())
        return std::nullopt;
    for (qsizetype i = start; i < digits.size(); ++i)
        if (digits[i] < u'0' || digits[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString subscriptionSourceName(SubscriptionSource source)
{
    return source == SubscriptionSource::subscription ? QStringLiteral("subscription") : QStringLiteral("manual");
}

SubscriptionSource subscriptionSourceFromJson(const QString &name)
{
    return name == u"subscription" ? SubscriptionSource::subscription : SubscriptionSource::manual;
}

StoredSubscription::StoredSubscription(QStringList servers, QDateTime expiresAt, SubscriptionSource source,
    std::optional<QString> sourceUrl, std::optional<qint64> trafficLimitBytes, std::optional<qint64> trafficUsedBytes,
    ServerNodes serverNodes)
    : servers_(std::move(servers))
    , expiresAt_(expiresAt.toUTC())
    , source_(source)
    , sourceUrl_(std::move(sourceUrl))
    , trafficLimitBytes_(trafficLimitBytes)
    , trafficUsedBytes_(trafficUsedBytes)
    , serverNodes_(std::move(serverNodes))
{ }

StoredSubscription StoredSubscription::withServers(QStringList servers, std::optional<ServerNodes> serverNodes) const
{
    StoredSubscription copy = *this;
    copy.servers_ = std::move(servers);
    if (serverNodes)
        copy.serverNodes_ = std::move(*serverNodes);
    return copy;
}

StoredSubscription StoredSubscription::fromJsonText(const QByteArray &textValue)
{
    QJsonDocument document;
    try {
        document = UntrustedJson::parseDocument(textValue, "Stored subscription");
    } catch (const JsonReadError &e) {
        throw SubscriptionFormatError(e.what());
    }
    if (!document.isObject())
        throw SubscriptionFormatError("Subscription root must be an object");
    return fromJson(document.object());
}

StoredSubscription StoredSubscription::fromJson(const QJsonObject &object)
{
    StoredSubscription record;

    const QJsonValue servers = object.value(QLatin1String("servers"));
    if (!servers.isArray())
        throw SubscriptionFormatError("Subscription servers must be a list");
    const QJsonArray entries = servers.toArray();
    record.servers_.reserve(entries.size());
    for (const QJsonValue &entry : entries)
        if (entry.isString())
            if (QString link = entry.toString(); LinkScheme::detect(link).isLink())
                record.servers_.append(std::move(link));

    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    if (!expiresAt.isString())
        throw SubscriptionFormatError("Subscription expires_at must be a string");
    const auto instant = parseInstant(expiresAt.toString());
    // A date the next save could not write back would lose the record then.
    if (!instant || !isStorable(*instant))
        throw SubscriptionFormatError("Subscription expires_at is not a date: " + expiresAt.toString().toStdString());
    record.expiresAt_ = *instant;

    const QJsonValue source = object.value(QLatin1String("source"));
    if (!source.isString())
        throw SubscriptionFormatError("Subscription source must be a string");
    record.source_ = subscriptionSourceFromJson(source.toString());

    if (QString url = object.value(QLatin1String("source_url")).toString(); !url.isEmpty())
        record.sourceUrl_ = std::move(url);

    if (const auto limit = object.constFind(QLatin1String("traffic_limit_bytes")); limit != object.constEnd())
        record.trafficLimitBytes_ = parseOptionalBytes(*limit);
    if (const auto used = object.constFind(QLatin1String("traffic_used_bytes")); used != object.constEnd())
        record.trafficUsedBytes_ = parseOptionalBytes(*used);

    const QJsonObject nodes = object.value(QLatin1String("server_nodes")).toObject();
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it) {
        if (!it.value().isString())
            continue;
        const QString label = it.value().toString().trimmed();
        if (!label.isEmpty())
            record.serverNodes_.insert(it.key(), label);
    }
    return record;
}

StoredSubscription::Json StoredSubscription::toJson() const
{
    Json json = Json::object();
    json["expires_at"] = formatInstant(expiresAt_).toStdString();
    json["source"] = subscriptionSourceName(source_).toStdString();
    json["source_url"] = sourceUrl_ ? Json(sourceUrl_->toStdString()) : Json(nullptr);
    Json servers = Json::array();
    for (const QString &link : servers_)
        servers.push_back(link.toStdString());
    json["servers"] = std::move(servers);
    json["traffic_limit_bytes"] = trafficLimitBytes_ ? Json(*trafficLimitBytes_) : Json(nullptr);
    json["traffic_used_bytes"] = trafficUsedBytes_ ? Json(*trafficUsedBytes_) : Json(nullptr);
    // Sorted, so that the same catalogue is always stored as the same text.
    QStringList keys = serverNodes_.keys();
    std::sort(keys.begin(), keys.end());
    Json nodes = Json::object();
    for (const QString &key : keys)
        nodes[key.toStdString()] = serverNodes_.value(key).toStdString();
    json["server_nodes"] = std::move(nodes);
    return json;
}

std::optional<qint64> StoredSubscription::parseOptionalBytes(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Whole numbers keep every digit; the rest is a double.
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        if (const qint64 whole = value.toInteger(notWhole); whole != notWhole)
            return whole >= 0 ? std::optional<qint64>(whole) : std::nullopt;
        const double number = value.toDouble();
        // Not a number, infinite, negative and beyond the integer range all read as none.
        if (!(number >= 0) || number >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    if (value.isString()) {
        const auto number = parseWholeNumber(QStringView(value.toString()).trimmed());
        if (number && *number >= 0)
            return number;
    }
    return std::nullopt;
}

std::optional<QDateTime> StoredSubscription::parseInstant(const QString &textValue)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(textValue);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int msec = 0;
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(number(4), number(5), number(6), msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    QDateTime instant;
    if (!match.captured(8).isEmpty()) {
        int offsetSeconds = 0;
        if (!match.captured(9).isEmpty()) {
            offsetSeconds = number(10) * 3600 + number(11) * 60;
            if (match.captured(9) == u"-")
                offsetSeconds = -offsetSeconds;
        }
        instant = QDateTime(date, time, QTimeZone(offsetSeconds));
    } else {
        instant = QDateTime(date, time, Qt::LocalTime);
    }
    if (!instant.isValid())
        return std::nullopt;
    return instant.toUTC();
}

QString StoredSubscription::formatInstant(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

bool StoredSubscription::isStorable(const QDateTime &instant)
{
    const QString written = formatInstant(instant);
    if (written.isEmpty())
        return false;
    const auto readBack = parseInstant(written);
    return readBack && *readBack == instant;
}

} // namespace corvane
