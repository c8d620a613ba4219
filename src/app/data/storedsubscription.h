#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvane {

// Node label per canonical link.
using ServerNodes = QHash<QString, QString>;

// Where a catalogue came from; stored by name.
enum class SubscriptionSource { manual, subscription };

QString subscriptionSourceName(SubscriptionSource source);
// Unknown names fall back to `manual`.
SubscriptionSource subscriptionSourceFromJson(const QString &name);

// A stored catalogue that cannot be read.
class SubscriptionFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server catalogue as stored under "subscription_json": share links in catalogue order plus
// expiry, origin and traffic figures. An immutable value.
class StoredSubscription
{
public:
    // The stored text is written in a fixed member order.
    using Json = nlohmann::ordered_json;

    StoredSubscription() = default;
    StoredSubscription(QStringList servers, QDateTime expiresAt, SubscriptionSource source,
        std::optional<QString> sourceUrl, std::optional<qint64> trafficLimitBytes,
        std::optional<qint64> trafficUsedBytes, ServerNodes serverNodes = {});

    // Share links as received or added; the catalogue re-parses them on every load.
    const QStringList &servers() const { return servers_; }
    // UTC. For manual catalogues a rolling date.
    const QDateTime &expiresAt() const { return expiresAt_; }
    SubscriptionSource source() const { return source_; }
    // None for manual catalogues.
    const std::optional<QString> &sourceUrl() const { return sourceUrl_; }
    // 0 means unlimited.
    const std::optional<qint64> &trafficLimitBytes() const { return trafficLimitBytes_; }
    const std::optional<qint64> &trafficUsedBytes() const { return trafficUsedBytes_; }
    const ServerNodes &serverNodes() const { return serverNodes_; }

    // An expiry equal to now counts as expired.
    bool isExpired() const { return isExpiredAt(QDateTime::currentDateTimeUtc()); }
    bool isExpiredAt(const QDateTime &now) const { return expiresAt_ <= now; }

    // A copy with another server list and, when given, other node labels.
    StoredSubscription withServers(QStringList servers, std::optional<ServerNodes> serverNodes = std::nullopt) const;

    // Throws SubscriptionFormatError when the servers, the expiry or the source cannot be read.
    // Entries that are no catalogue links are dropped quietly.
    static StoredSubscription fromJson(const QJsonObject &object);
    // The stored text as a record; SubscriptionFormatError when it is not JSON, nests too deep,
    // has no object at its root or fails fromJson. Touches no shared state (worker threads).
    static StoredSubscription fromJsonText(const QByteArray &text);
    // The same for the text in UTF-16: fromJsonText(text.toUtf8()).
    static StoredSubscription fromJsonText(const QString &text);
    // The same through a document of the whole text; fromJsonText() reads the usual stored text
    // without one, to the same result.
    static StoredSubscription fromJsonTextGenerally(const QByteArray &text);
    // Members in the stored order: expires_at, source, source_url, servers, traffic_limit_bytes,
    // traffic_used_bytes, server_nodes.
    Json toJson() const;

    // A non-negative byte count from a JSON number or from text such as " 1024 "; none for
    // everything else, negative values included.
    static std::optional<qint64> parseOptionalBytes(const QJsonValue &value);
    // An ISO 8601 date with optional time, fraction and offset; a time without an offset is
    // local. Gives the instant in UTC, or none when the text is not such a date.
    static std::optional<QDateTime> parseInstant(const QString &text);
    // ISO 8601 in UTC with milliseconds, ending in "Z".
    static QString formatInstant(const QDateTime &instant);
    // Whether formatInstant writes a text that parseInstant reads back as the same instant; the
    // stored format only holds years 0001 to 9999.
    static bool isStorable(const QDateTime &instant);

    bool operator==(const StoredSubscription &) const = default;

private:
    // The stored text in the shape this program writes, read without a document of its links;
    // none for any other shape or any fault, which the general reading then reports.
    template <typename Char>
    static std::optional<StoredSubscription> readWrittenForm(const Char *begin, const Char *end);
    // fromJson() with the links already read.
    static StoredSubscription fromMembers(const QJsonObject &object, QStringList links);

    QStringList servers_;
    QDateTime expiresAt_;
    SubscriptionSource source_ = SubscriptionSource::manual;
    std::optional<QString> sourceUrl_;
    std::optional<qint64> trafficLimitBytes_;
    std::optional<qint64> trafficUsedBytes_;
    ServerNodes serverNodes_;
};

} // namespace corvane
