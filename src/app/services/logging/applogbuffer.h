#pragma once

#include "base/errorinfo.h"
#include "base/logservice.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace corvane {

using AppLogLevel = LogLevel;
// `xray` holds the proxy core's own output, `tunnel` the TUN core's (sing-box).
enum class AppLogSource { session, app, connection, tunnel, xray };

QString appLogLevelName(AppLogLevel level);   // "error", "warning", ...
QString appLogSourceName(AppLogSource source); // "session", "app", ...

struct AppLogEntry
{
    qint64 timeUs = 0; // microseconds since the epoch
    AppLogLevel level = AppLogLevel::info;
    AppLogSource source = AppLogSource::app;
    QString message;
    bool isSession = false;

    QDateTime time() const;
    QString timeLabel() const;   // HH:mm:ss in local time
    QString toPlainText() const; // the line used by copy and share
    bool operator==(const AppLogEntry &) const = default;
};

// The in-memory ring of recent log records that the logs screen shows. At most 2000 entries
// and nothing older than two hours after an insertion; never written to disk.
class AppLogBuffer : public QObject, public LogSink
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr int maxEntries = 2000;
    static constexpr qint64 maxAgeUs = 7'200'000'000LL;

    static AppLogBuffer &instance();

    struct Classified
    {
        AppLogSource source;
        QString text;
    };
    static Classified classify(const QString &message);

    void record(AppLogLevel level, const QString &message, const OptError &error = std::nullopt) override;
    void session(const QString &label) override;
    void add(const AppLogEntry &entry);
    QCoro::Task<> recordAppStart();
    QList<AppLogEntry> snapshot() const;
    int length() const { return static_cast<int>(entries_.size()); }
    void clear();
    QCoro::Task<> clearNativeLogs();
    int revision() const { return revision_; }
    // Every entry ever added gets the next number; the oldest kept entry has this one.
    qint64 firstSequence() const { return nextSequence_ - static_cast<qint64>(entries_.size()); }
    qint64 nextSequence() const { return nextSequence_; }

    // Tests only: replace the clock (microseconds since the epoch) and empty the buffer.
    void setClockForTests(std::function<qint64()> clock);
    void resetForTests();

Q_SIGNALS:
    // Row-level changes for list views, each before the matching revisionChanged: an entry
    // appended at the end, `count` entries dropped from the front by eviction, everything gone.
    void entryAppended(const corvane::AppLogEntry &entry);
    void removedFromFront(int count);
    void cleared();
    void revisionChanged(int revision);

private:
    AppLogBuffer() = default;
    qint64 now() const;
    int evict();
    void bump();

    std::deque<AppLogEntry> entries_;
    int revision_ = 0;
    qint64 nextSequence_ = 0;
    std::function<qint64()> clock_;
};

} // namespace corvane
