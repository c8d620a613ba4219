#pragma once

#include "app/data/localdatasource.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/services/logging/applogbuffer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace catalogtest {

// The preference store in a real settings file inside a temporary folder, and secrets in memory.
struct Storage
{
    Storage();

    QTemporaryDir dir;
    std::shared_ptr<corvane::SettingsKeyValueStore> store;
    std::shared_ptr<corvane::LocalDataSource> local;
};

// Every console line logged while it lives, besides passing it on.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    static const QStringList &lines();
};

// Log buffer entries whose message is `message` or starts with it followed by " — " (an error).
int countLogged(const QString &message);
// Log buffer entries whose message starts with `prefix`.
int countLoggedStartingWith(const QString &prefix);

// Share links for tests. The remark is written as given (already encoded).
QString vless(const QString &host, int port = 443, const QString &rawRemark = {});
QString trojan(const QString &host, int port = 443, const QString &rawRemark = {});
// A vmess link in its JSON form.
QString vmessJson(const QByteArray &json);

// A JSON answer of the subscription service.
QByteArray subscriptionBody(const QString &expiresAt, const QStringList &servers, const QByteArray &extraMembers = {});

} // namespace catalogtest
