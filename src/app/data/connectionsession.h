#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace corvane {

// A stored session with a member of the wrong JSON type.
class ConnectionSessionFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One finished connection: the server's display name and country code, when it started (local
// time) and how long it lasted. An immutable value.
class ConnectionSession
{
public:
    using Json = nlohmann::ordered_json;

    ConnectionSession() = default;
    ConnectionSession(QString name, QString cc, QDateTime at, std::chrono::milliseconds duration);

    const QString &name() const { return name_; }
    const QString &cc() const { return cc_; }
    const QDateTime &at() const { return at_; }
    std::chrono::milliseconds duration() const { return duration_; }

    // {"name", "cc", "at" (local ISO 8601 with milliseconds, no zone), "sec" (whole seconds)}.
    Json toJson() const;
    // None when "at" is absent or not a date; absent "name" and "cc" read as "", absent "sec" as
    // 0. Throws ConnectionSessionFormatError when a member has the wrong JSON type.
    static std::optional<ConnectionSession> fromJson(const Json &object);

    bool operator==(const ConnectionSession &) const = default;

private:
    QString name_;
    QString cc_;
    QDateTime at_;
    std::chrono::milliseconds duration_ { 0 };
};

} // namespace corvane
