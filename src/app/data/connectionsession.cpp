/*
 * Converts a finished connection to and from its stored JSON object. Writing loses the part of the
 * duration below a second. Reading checks the member types first and judges the start time
 * afterwards, so a wrong type throws while a missing or unreadable start gives none.
 */
#include "app/data/connectionsession.h"

#include "app/data/storedsubscription.h"

#include <cmath>

namespace corvane {

namespace {

// The member as text, none when absent; throws when it is there but no string.
std::optional<QString> optionalString(const ConnectionSession::Json &object, const char *key)
{
    const auto member = object.find(key);
    // An explicit null counts as absent, not as a wrong type.
    if (member == object.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        throw ConnectionSessionFormatError(std::string("Connection session member \"") + key + "\" is not a string");
    return QString::fromStdString(member->get<std::string>());
}

} // namespace

ConnectionSession::ConnectionSession(QString name, QString cc, QDateTime at, std::chrono::milliseconds duration)
    : name_(std::move(name))
    , cc_(std::move(cc))
    , at_(std::move(at))
    , duration_(duration)
{ }

ConnectionSession::Json ConnectionSession::toJson() const
{
    Json json = Json::object();
    json["name"] = name_.toStdString();
    json["cc"] = cc_.toStdString();
    // The text carries no offset, so it fixes an instant only together with the time zone it was
    // written in.
    json["at"] = at_.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    // The cast cuts towards zero: 1999 ms is stored as 1, so a session read back may differ from
    // the one written.
    json["sec"] = std::chrono::duration_cast<std::chrono::seconds>(duration_).count();
    return json;
}

std::optional<ConnectionSession> ConnectionSession::fromJson(const Json &object)
{
    const std::optional<QString> atText = optionalString(object, "at");
    const std::optional<QString> name = optionalString(object, "name");
    const std::optional<QString> cc = optionalString(object, "cc");

    qint64 seconds = 0;
    if (const auto sec = object.find("sec"); sec != object.end() && !sec->is_null()) {
        if (!sec->is_number())
            throw ConnectionSessionFormatError("Connection session member \"sec\" is not a number");
        // A fractional number is accepted and cut the same way, 12.9 to 12.
        seconds = sec->is_number_float() ? qint64(std::trunc(sec->get<double>())) : sec->get<qint64>();
    }

    if (!atText)
        return std::nullopt;
    const std::optional<QDateTime> at = StoredSubscription::parseInstant(*atText);
    if (!at)
        return std::nullopt;
    return ConnectionSession(
        name.value_or(QString()), cc.value_or(QString()), at->toLocalTime(), std::chrono::seconds(seconds));
}

} // namespace corvane
