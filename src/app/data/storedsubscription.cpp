/*
 * Reads and writes the stored subscription record as JSON. Reading first tries readWrittenForm, a
 * single pass that takes the links straight out of the text and hands only the small remaining
 * members to the JSON parser. Whenever that pass meets something unusual it gives none, and the
 * whole text goes through the general parser, which also reports the errors. Both ways filter
 * links with keepLinks and finish in fromMembers, so they share the same rules. toJson writes the
 * form that the fast pass expects, and dates must survive formatInstant and parseInstant
 * unchanged.
 */
#include "app/data/storedsubscription.h"

#include "app/data/jsontext.h"
#include "app/data/linkcodec.h"
#include "app/data/linkscheme.h"
#include "base/untrustedjson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

using Json = StoredSubscription::Json;

// An optional sign and then ASCII digits only. A lone "+", inner or outer blanks and numbers
// beyond 64 bits all give none, so callers trim first.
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

// The four blanks that JSON allows between tokens; other Unicode spaces are not among them.
template <typename Char>
bool isJsonSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// May stop at `end`, so callers compare the pointer with it before they read a character.
template <typename Char>
void skipSpace(const Char *&p, const Char *end)
{
    while (p < end && isJsonSpace(*p))
        ++p;
}

// Moves past the JSON value at `p` without reading it: strings and brackets are followed so that
// its end is found; whether it is valid JSON is for the reader that gets it to say. False at the
// end of the text and for nesting deeper than the stored record ever has.
template <typename Char>
bool skipValue(const Char *&p, const Char *end)
{
    constexpr int maxDepth = 8;
    // The number of open brackets. For {"a":[1]} it goes 1, 2, 1, 0, and the value ends on the
    // return to 0. The kinds of bracket are not matched against each other.
    int depth = 0;
    while (p < end) {
        const Char c = *p;
        if (c == '"') {
            // An escape is stepped over as a pair, so the quote in \" does not end the string.
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\')
                    ++p;
            if (p >= end)
                return false;
            ++p;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
            ++p;
        } else if (c == ']' || c == '}') {
            // A closing bracket with nothing open means that the value is missing, as in
            // {"source":}.
            if (depth == 0)
                return false;
            --depth;
            ++p;
        } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
            // A separator where the value should start: there is nothing to skip.
            return false;
        } else {
            // Inside brackets, commas, colons, blanks and digits are simply passed one by one;
            // only at depth 0 does a bare word or number form the whole value.
            ++p;
            if (depth == 0) {
                // A number or a word: up to the next separator.
                while (p < end && *p != ',' && *p != '}' && *p != ']' && !isJsonSpace(*p))
                    ++p;
                return true;
            }
            continue;
        }
        // Reached after a string or a bracket: at depth 0 it was the whole value or its closing
        // end.
        if (depth == 0)
            return true;
    }
    return false;
}

// Whether QString::fromUtf8 gives what the JSON readers give for well-formed UTF-8: it drops a
// leading byte-order mark, and the readers may treat noncharacters their own way.
bool decodesPlainly(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    for (; p < end; ++p) {
        // Lead bytes below 0xEF cannot begin a noncharacter, and continuation bytes are below it
        // too, so most text passes on this one test.
        if (*p < 0xEF)
            continue;
        // U+FDD0..U+FDEF, U+xFFFE and U+xFFFF, in three or four bytes.
        if (*p == 0xEF && end - p >= 3 && ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE)))
            return false;
        // U+1FFFE, for example, is F0 9F BF BE: the low four bits of 9F are all set, then come BF
        // and BE.
        if (*p >= 0xF0 && end - p >= 4 && (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE)
            return false;
    }
    return true;
}

// A string of the link list at `p`, as the document reader would give it; false for one it
// might read otherwise.
bool readLinkText(const char *&p, const char *end, JsonText::Scratch &scratch, QString &link)
{
    scratch.clear();
    QByteArrayView bytes;
    if (!JsonText::readString(p, end, scratch, bytes))
        return false;
    // ASCII reads the same in Latin-1 and UTF-8, so the cheaper conversion will do and
    // decodesPlainly need not run.
    if (JsonText::isAscii(bytes))
        link = QString::fromLatin1(bytes);
    else if (decodesPlainly(bytes))
        link = QString::fromUtf8(bytes);
    else
        return false;
    return true;
}

// UTF-16 text needs no decoding, so the scratch buffer goes unused; it is a parameter only so that
// readWrittenForm can call both overloads alike.
bool readLinkText(const char16_t *&p, const char16_t *end, JsonText::Scratch &, QString &link)
{
    return JsonText::readString(p, end, link);
}

void appendUtf8(QByteArray &out, const char *begin, const char *end)
{
    out.append(begin, end - begin);
}

// The collected members are parsed as UTF-8, so UTF-16 input is converted here, a member at a
// time.
void appendUtf8(QByteArray &out, const char16_t *begin, const char16_t *end)
{
    out.append(QStringView(begin, end).toUtf8());
}

bool hasSurrogateEscape(const char *begin, const char *end)
{
    return UntrustedJson::hasSurrogateEscape(std::string_view(begin, size_t(end - begin)));
}

bool hasSurrogateEscape(const char16_t *begin, const char16_t *end)
{
    const QStringView text(begin, end);
    for (qsizetype at = LinkCodec::indexOf(text, u'\\'); at >= 0 && at + 3 < text.size();
         at = LinkCodec::indexOf(text, u'\\', at + 1)) {
        const char16_t *p = begin + at;
        if (p[1] == u'u' && (p[2] == u'd' || p[2] == u'D')
            && ((p[3] >= u'8' && p[3] <= u'9') || (p[3] >= u'a' && p[3] <= u'f') || (p[3] >= u'A' && p[3] <= u'F')))
            return true;
    }
    return false;
}

// Share links only, in their order.
void keepLinks(QStringList &links, QString link)
{
    // Both readers add links through here, so they drop the same entries.
    if (LinkScheme::detect(link).isLink())
        links.append(std::move(link));
}

} // namespace

QString subscriptionSourceName(SubscriptionSource source)
{
    return source == SubscriptionSource::subscription ? QStringLiteral("subscription") : QStringLiteral("manual");
}

// An unknown name is not an error and reads as manual.
SubscriptionSource subscriptionSourceFromJson(const QString &name)
{
    return name == u"subscription" ? SubscriptionSource::subscription : SubscriptionSource::manual;
}

// The expiry is turned into UTC here, as parseInstant does for records that are read.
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

// Without new labels the old ones stay, even those of links no longer in the list; an empty map
// clears them. Expiry, source and traffic are carried over.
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
    // None is not an error here, only a text that the fast pass leaves to the general reader.
    if (auto record = readWrittenForm(textValue.constData(), textValue.constData() + textValue.size()))
        return std::move(*record);
    return fromJsonTextGenerally(textValue);
}

StoredSubscription StoredSubscription::fromJsonText(const QString &textValue)
{
    // The settings file hands the record over as text; reading it as it is saves a copy of
    // megabytes in UTF-8 on every load.
    const auto *const begin = reinterpret_cast<const char16_t *>(textValue.constData());
    if (auto record = readWrittenForm(begin, begin + textValue.size()))
        return std::move(*record);
    // UTF-8 is made only when the general reader is needed.
    return fromJsonTextGenerally(textValue.toUtf8());
}

StoredSubscription StoredSubscription::fromJsonTextGenerally(const QByteArray &textValue)
{
    QJsonDocument document;
    try {
        document = UntrustedJson::parseDocument(textValue, "Stored subscription");
    } catch (const JsonReadError &e) {
        // Parser errors are rethrown as SubscriptionFormatError, the same type that a well-formed
        // record with wrong members raises.
        throw SubscriptionFormatError(e.what());
    }
    if (!document.isObject())
        throw SubscriptionFormatError("Subscription root must be an object");
    return fromJson(document.object());
}

template <typename Char>
std::optional<StoredSubscription> StoredSubscription::readWrittenForm(const Char *const begin, const Char *const end)
{
    // Texts the general reader sends its own way are left to it.
    if (hasSurrogateEscape(begin, end))
        return std::nullopt;
    const Char *p = begin;
    // Collects every member except the links as a JSON object of its own:
    // {"source":"manual","servers":[...],"expires_at":"..."} leaves
    // {"source":"manual","expires_at":"..."}.
    QByteArray others("{");
    QStringList links;
    bool haveLinks = false;
    // toJson writes seven members; a record with more than sixteen goes to the general reader.
    constexpr int maxMembers = 16;
    std::array<QByteArray, maxMembers> keys;
    int memberCount = 0;
    JsonText::Scratch scratch;

    skipSpace(p, end);
    if (p == end || *p != '{')
        return std::nullopt;
    ++p;
    for (;;) {
        skipSpace(p, end);
        if (p == end || *p != '"')
            return std::nullopt;
        // Kept at the opening quote of the key, so that key, colon and value are copied in one
        // piece.
        const Char *const memberStart = p;
        ++p;
        // Plain ASCII keys only.
        QByteArray key;
        // Stops at an escape, a control character or a non-ASCII one, and the check for the
        // closing quote then gives the text up.
        while (p < end && *p != '"' && *p != '\\' && *p >= 0x20 && *p < 0x80)
            key.append(char(*p++));
        if (p == end || *p != '"')
            return std::nullopt;
        ++p;
        // A key twice is settled differently by the two general readers; not here.
        if (memberCount == maxMembers || std::find(keys.begin(), keys.begin() + memberCount, key) != keys.begin() + memberCount)
            return std::nullopt;
        keys[size_t(memberCount++)] = key;
        skipSpace(p, end);
        if (p == end || *p != ':')
            return std::nullopt;
        ++p;
        skipSpace(p, end);

        if (key == "servers") {
            haveLinks = true;
            if (p == end || *p != '[')
                return std::nullopt;
            ++p;
            skipSpace(p, end);
            // The empty list is handled apart, because each round of the loop below requires a
            // string. That also turns down a comma before the closing bracket.
            if (p < end && *p == ']') {
                ++p;
            } else {
                for (;;) {
                    // An entry that is not a string is left to the general reader, which skips it.
                    if (p == end || *p != '"')
                        return std::nullopt;
                    QString link;
                    if (!readLinkText(p, end, scratch, link))
                        return std::nullopt;
                    keepLinks(links, std::move(link));
                    skipSpace(p, end);
                    if (p < end && *p == ',') {
                        ++p;
                        skipSpace(p, end);
                        continue;
                    }
                    if (p == end || *p != ']')
                        return std::nullopt;
                    ++p;
                    break;
                }
            }
        } else {
            if (!skipValue(p, end))
                return std::nullopt;
            // A size of 1 is just the opening brace, so the first member gets no comma before it.
            if (others.size() > 1)
                others.append(',');
            appendUtf8(others, memberStart, p);
        }

        skipSpace(p, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p == end || *p != '}')
            return std::nullopt;
        ++p;
        break;
    }
    skipSpace(p, end);
    // Text after the object or a record without links is not settled here; the general reader
    // decides on it.
    if (p != end || !haveLinks)
        return std::nullopt;
    others.append('}');

    // What is wrong with the record, the general reading of the whole text says.
    try {
        const QJsonDocument document = UntrustedJson::parseDocument(others, "Stored subscription");
        if (!document.isObject())
            return std::nullopt;
        return fromMembers(document.object(), std::move(links));
    } catch (const JsonReadError &) {
        return std::nullopt;
    } catch (const SubscriptionFormatError &) {
        return std::nullopt;
    }
}

StoredSubscription StoredSubscription::fromJson(const QJsonObject &object)
{
    const QJsonValue servers = object.value(QLatin1String("servers"));
    // A missing member is not an array either, so it raises the same error. Entries that are not
    // strings are passed over without one.
    if (!servers.isArray())
        throw SubscriptionFormatError("Subscription servers must be a list");
    const QJsonArray entries = servers.toArray();
    QStringList links;
    links.reserve(entries.size());
    for (const QJsonValue &entry : entries)
        if (entry.isString())
            keepLinks(links, entry.toString());
    return fromMembers(object, std::move(links));
}

// The common end of both readers, with the links already filtered. The expiry and the source are
// required and throw; the other members are optional, and unusable values leave them unset.
StoredSubscription StoredSubscription::fromMembers(const QJsonObject &object, QStringList links)
{
    StoredSubscription record;
    record.servers_ = std::move(links);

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

    // toString() gives an empty text for a missing member, null or another type, and all of these
    // mean no address.
    if (QString url = object.value(QLatin1String("source_url")).toString(); !url.isEmpty())
        record.sourceUrl_ = std::move(url);

    if (const auto limit = object.constFind(QLatin1String("traffic_limit_bytes")); limit != object.constEnd())
        record.trafficLimitBytes_ = parseOptionalBytes(*limit);
    if (const auto used = object.constFind(QLatin1String("traffic_used_bytes")); used != object.constEnd())
        record.trafficUsedBytes_ = parseOptionalBytes(*used);

    // Anything but an object reads as an empty one, so a record without labels is accepted. Labels
    // are trimmed and blank ones dropped, while the keys stay as they are.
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
    // Missing values are written as null, which fromMembers reads back as none; the traffic
    // numbers below work the same way.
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
        // 1536.7 comes this way and is cut to 1536.
        const double number = value.toDouble();
        // Not a number, infinite, negative and beyond the integer range all read as none.
        if (!(number >= 0) || number >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    if (value.isString()) {
        // Text is accepted when it is a whole number: " 2048 " gives 2048, while "1.5" and "-5"
        // give none.
        const auto number = parseWholeNumber(QStringView(value.toString()).trimmed());
        if (number && *number >= 0)
            return number;
    }
    return std::nullopt;
}

std::optional<QDateTime> StoredSubscription::parseInstant(const QString &textValue)
{
    // The separators are optional, and so are the time, its smaller parts and the zone. "20250301"
    // first tries a longer year, then settles on 2025, 03 and 01.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(textValue);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that did not take part is empty and reads as 0, so a date without a time means
    // midnight.
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int msec = 0;
    // Padded and cut to three digits: "5" becomes 500, "05" becomes 50 and "123456" becomes 123.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(number(4), number(5), number(6), msec);
    // The pattern checks only the number of digits; 30 February or hour 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    QDateTime instant;
    // Group 8 is filled by "Z" or a numeric offset, group 9 only by the sign of an offset, so "Z"
    // keeps 0. "2025-03-01T12:30+02:00" has an offset of 7200 seconds and gives 10:30 UTC. Without
    // a zone the time is local, so the instant then depends on the machine's time zone.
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

// UTC with three decimals and a final "Z", such as "2025-03-01T10:30:00.500Z", so that reading it
// back does not depend on the local zone.
QString StoredSubscription::formatInstant(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

bool StoredSubscription::isStorable(const QDateTime &instant)
{
    const QString written = formatInstant(instant);
    // parseInstant takes years of up to six digits, but Qt writes this format only for the years 0
    // to 9999 and gives an empty text otherwise. Year 12025 therefore parses and is still refused.
    if (written.isEmpty())
        return false;
    const auto readBack = parseInstant(written);
    return readBack && *readBack == instant;
}

} // namespace corvane
