/*
 * Keeps recent log records in memory and tells list views about each change. record sorts a
 * message by its leading tag and session makes a marker; both go through add, which appends,
 * evicts and then signals. Row signals come before revisionChanged, so directly connected views
 * have applied the row changes when the new revision arrives.
 */
#include "app/services/logging/applogbuffer.h"

#include "app/platform/packageinfo.h"
#include "tunnel/tunnelclient.h"

#include <chrono>

namespace corvane {

QString appLogLevelName(AppLogLevel level)
{
    switch (level) {
    case AppLogLevel::error: return QStringLiteral("error");
    case AppLogLevel::warning: return QStringLiteral("warning");
    case AppLogLevel::info: return QStringLiteral("info");
    case AppLogLevel::debug: return QStringLiteral("debug");
    }
    return {};
}

QString appLogSourceName(AppLogSource source)
{
    switch (source) {
    case AppLogSource::session: return QStringLiteral("session");
    case AppLogSource::app: return QStringLiteral("app");
    case AppLogSource::connection: return QStringLiteral("connection");
    case AppLogSource::tunnel: return QStringLiteral("tunnel");
    case AppLogSource::xray: return QStringLiteral("xray");
    }
    return {};
}

QDateTime AppLogEntry::time() const
{
    // QDateTime takes milliseconds, so the rest of the microseconds is dropped: 1500999 becomes
    // 1500.
    return QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
}

QString AppLogEntry::timeLabel() const
{
    return time().toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString AppLogEntry::toPlainText() const
{
    if (isSession)
        return timeLabel() + QStringLiteral("  —— ") + message + QStringLiteral(" ——");
    // The widths fit the longest names, WARNING with 7 letters and connection with 10, so that
    // messages line up.
    return timeLabel() + QStringLiteral("  ") + appLogLevelName(level).toUpper().leftJustified(7)
        + QLatin1Char(' ') + appLogSourceName(source).leftJustified(10) + QLatin1Char(' ') + message;
}

AppLogBuffer &AppLogBuffer::instance()
{
    // Never deleted, so code that logs while static objects are being destroyed still finds it.
    static AppLogBuffer *buffer = new AppLogBuffer; // lives until the process ends
    return *buffer;
}

// Picks the source from a leading tag and strips that tag. "[Tunnel] [xray] started" becomes xray
// with the text "[xray] started", while "[xray] started" alone has no connection tag and becomes
// app with the text "started".
AppLogBuffer::Classified AppLogBuffer::classify(const QString &message)
{
    if (message.startsWith(QLatin1Char('['))) {
        const qsizetype close = message.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString tag = message.mid(1, close - 1);
            QString rest = message.mid(close + 1);
            qsizetype i = 0;
            while (i < rest.size() && rest.at(i).isSpace())
                ++i;
            rest = rest.mid(i);
            const bool connection = tag.startsWith(QLatin1String("Tunnel")) || tag.startsWith(QLatin1String("Connect"));
            // The cores' own lines come relayed by the engine under a tag of their own.
            AppLogSource source = connection ? AppLogSource::connection : AppLogSource::app;
            if (connection && rest.startsWith(QLatin1String("[xray] ")))
                source = AppLogSource::xray;
            else if (connection && rest.startsWith(QLatin1String("[sing-box] ")))
                source = AppLogSource::tunnel;
            // A message that is only a tag keeps its full text, so the entry is not blank.
            return {source, rest.isEmpty() ? message : rest};
        }
    }
    return {AppLogSource::app, message};
}

void AppLogBuffer::record(AppLogLevel level, const QString &message, const OptError &error)
{
    const Classified c = classify(message);
    QString text = c.text;
    if (error)
        text += QStringLiteral(" — ") + error->text;
    add(AppLogEntry{now(), level, c.source, text, false});
}

void AppLogBuffer::session(const QString &label)
{
    add(AppLogEntry{now(), AppLogLevel::info, AppLogSource::session, label, true});
}

void AppLogBuffer::add(const AppLogEntry &entry)
{
    entries_.push_back(entry);
    // Counted before eviction, so firstSequence, which subtracts the size, moves on by one for
    // each entry dropped.
    ++nextSequence_;
    int removed = evict();
    // Eviction by age empties the buffer up to and including the new entry when that one was
    // made with an old time; listeners then never see it.
    if (!entries_.empty())
        Q_EMIT entryAppended(entry);
    else
        --removed;
    // If 3 kept entries and the new one all expire, evict returns 4, but the new one was never
    // announced, so listeners get 3.
    if (removed > 0)
        Q_EMIT removedFromFront(removed);
    bump();
}

QCoro::Task<> AppLogBuffer::recordAppStart()
{
    // The marker comes first, so the start is recorded even without package information.
    session(QStringLiteral("app start"));
    const std::optional<PackageInfo> info = PackageInfo::current();
    if (!info)
        co_return;
    add(AppLogEntry{now(), AppLogLevel::info, AppLogSource::app,
                    QStringLiteral("Corvane VPS ") + info->version + QLatin1Char('+') + info->buildNumber
                        + QStringLiteral(" (") + info->packageName + QStringLiteral(") launched"),
                    false});
}

QList<AppLogEntry> AppLogBuffer::snapshot() const
{
    return QList<AppLogEntry>(entries_.begin(), entries_.end());
}

void AppLogBuffer::clear()
{
    // nextSequence_ is left alone, so numbers are not reused and firstSequence now equals it.
    entries_.clear();
    Q_EMIT cleared();
    bump();
}

QCoro::Task<> AppLogBuffer::clearNativeLogs()
{
    try {
        co_await TunnelClient::clearJournal();
    } catch (...) {
        // Nothing on the desktop keeps a native journal; any failure here is of no interest.
    }
}

void AppLogBuffer::setClockForTests(std::function<qint64()> clock)
{
    clock_ = std::move(clock);
}

// Emits no signals, so attached views are not told; the null clock brings back system time.
void AppLogBuffer::resetForTests()
{
    entries_.clear();
    revision_ = 0;
    nextSequence_ = 0;
    clock_ = nullptr;
}

qint64 AppLogBuffer::now() const
{
    if (clock_)
        return clock_();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int AppLogBuffer::evict()
{
    int removed = 0;
    while (entries_.size() > static_cast<size_t>(maxEntries)) {
        entries_.pop_front();
        ++removed;
    }
    const qint64 cutoff = now() - maxAgeUs;
    // Entries stand in order of arrival, and the scan ends at the first one young enough; one
    // exactly maxAgeUs old stays.
    while (!entries_.empty() && entries_.front().timeUs < cutoff) {
        entries_.pop_front();
        ++removed;
    }
    return removed;
}

void AppLogBuffer::bump()
{
    ++revision_;
    Q_EMIT revisionChanged(revision_);
}

} // namespace corvane
