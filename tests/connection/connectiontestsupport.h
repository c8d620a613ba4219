#pragma once

#include "app/data/localdatasource.h"
#include "app/data/settingskeyvaluestore.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace connectiontest {

// The preference store in a real settings file inside a temporary folder, secrets in memory.
struct Storage
{
    Storage();

    QTemporaryDir dir;
    std::shared_ptr<corvane::SettingsKeyValueStore> store;
    std::shared_ptr<corvane::LocalDataSource> local;
};

// Every console line logged while it lives (with its tag, as the console shows it), besides
// passing it on.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Lines of this type that are `message`, or `message` followed by error details.
    int count(QtMsgType type, const QString &message) const;
    // Lines of any type that start with `prefix`.
    int countStartingWith(const QString &prefix) const;
    QStringList lines() const;
    // Forgets what was captured so far.
    void clear();
};

// A vless share link; the remark is written as given (already encoded).
QString vless(const QString &host, const QString &rawRemark = {});

// A JSON answer of the subscription service: far-future expiry, these links and node labels
// (an empty label leaves that server without one).
QByteArray subscriptionBody(const QStringList &servers, const QStringList &nodes = {});

} // namespace connectiontest
