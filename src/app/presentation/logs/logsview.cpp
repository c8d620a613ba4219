/*
 * Keeps a filtered list of log rows in step with the shared log buffer and turns it into text to
 * copy, select or share. Buffer signals drive it: row-level changes are applied to the rows in
 * place, and the revision signal that follows either accepts them or calls rebuild(). Filter
 * toggles and pausing also go through rebuild(), which reads the paused snapshot when there is one
 * and the live buffer otherwise. The two cached revisions record what the rows were made from, so
 * code that changes the rows must keep them in step.
 */
#include "app/presentation/logs/logsview.h"

#include "base/async.h"
#include "base/logservice.h"
#include "app/text/stringstable.h"
#include "app/data/coreversion.h"
#include "app/platform/packageinfo.h"
#include "app/platform/share/fileshare.h"
#include "app/presentation/logs/logstyle.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>

namespace corvane {

namespace {

// The view has its own enums so that QML can use them; these four functions translate to and from
// the buffer's. A value outside the enum falls back to debug here, and to app for sources.
AppLogLevel appLevel(LogsView::Level level)
{
    switch (level) {
    case LogsView::Error:
        return AppLogLevel::error;
    case LogsView::Warning:
        return AppLogLevel::warning;
    case LogsView::Info:
        return AppLogLevel::info;
    case LogsView::Debug:
        return AppLogLevel::debug;
    }
    return AppLogLevel::debug;
}

// Needed before any mask test, because the mask bits are numbered by the view's enum and not by
// the buffer's.
LogsView::Level viewLevel(AppLogLevel level)
{
    switch (level) {
    case AppLogLevel::error:
        return LogsView::Error;
    case AppLogLevel::warning:
        return LogsView::Warning;
    case AppLogLevel::info:
        return LogsView::Info;
    case AppLogLevel::debug:
        return LogsView::Debug;
    }
    return LogsView::Debug;
}

AppLogSource appSource(LogsView::Source source)
{
    switch (source) {
    case LogsView::Session:
        return AppLogSource::session;
    case LogsView::App:
        return AppLogSource::app;
    case LogsView::Connection:
        return AppLogSource::connection;
    case LogsView::Tunnel:
        return AppLogSource::tunnel;
    case LogsView::Xray:
        return AppLogSource::xray;
    }
    return AppLogSource::app;
}

LogsView::Source viewSource(AppLogSource source)
{
    switch (source) {
    case AppLogSource::session:
        return LogsView::Session;
    case AppLogSource::app:
        return LogsView::App;
    case AppLogSource::connection:
        return LogsView::Connection;
    case AppLogSource::tunnel:
        return LogsView::Tunnel;
    case AppLogSource::xray:
        return LogsView::Xray;
    }
    return LogsView::App;
}

} // namespace

LogsView::LogsView(QObject *parent)
    : QObject(parent)
    , buffer_(AppLogBuffer::instance())
{
    // The three row-level signals and the revision signal work as a pair: the first edit the rows,
    // the last settles whether the edits were enough.
    connect(&buffer_, &AppLogBuffer::entryAppended, this, &LogsView::onAppended);
    connect(&buffer_, &AppLogBuffer::removedFromFront, this, &LogsView::onRemovedFromFront);
    connect(&buffer_, &AppLogBuffer::cleared, this, &LogsView::onCleared);
    connect(&buffer_, &AppLogBuffer::revisionChanged, this, &LogsView::onRevisionChanged);
    // The buffer may already hold records from before the page opened, and no signal will come for
    // those.
    rebuild();
}

void LogsView::setFollowTail(bool follow)
{
    if (followTail_ == follow)
        return;
    followTail_ = follow;
    Q_EMIT followTailChanged();
}

int LogsView::sourceCount() const
{
    // Counts entries before filtering. While paused the snapshot is counted, so the figure stays
    // still as the buffer grows.
    return pausedSnapshot_ ? static_cast<int>(pausedSnapshot_->size()) : buffer_.length();
}

QString LogsView::emptyText() const
{
    if (visibleCount() > 0)
        return {};
    const int count = sourceCount();
    // Tells an empty log from one hidden by the filters: 12 entries with none passing gives
    // logsFilteredOut(12).
    return count == 0 ? S::logsEmpty() : S::logsFilteredOut(count);
}

bool LogsView::levelShown(Level level) const
{
    // Each enum value is a bit position. The starting level mask is 1 + 2 + 4 = 7, so Debug, bit
    // 3, is hidden at first.
    return (levelMask_ & (1 << level)) != 0;
}

bool LogsView::sourceShown(Source source) const
{
    return (sourceMask_ & (1 << source)) != 0;
}

void LogsView::toggleLevel(Level level)
{
    // XOR flips just this level's bit: 7 ^ 8 = 15 shows Debug, and a second call brings back 7.
    levelMask_ ^= 1 << level;
    // Marks the rows as stale for the new mask; rebuild() then records this number as the one it
    // used.
    ++filterRevision_;
    Q_EMIT filtersChanged();
    rebuild();
    Q_EMIT scrollToEndRequested();
}

void LogsView::toggleSource(Source source)
{
    sourceMask_ ^= 1 << source;
    ++filterRevision_;
    Q_EMIT filtersChanged();
    rebuild();
    Q_EMIT scrollToEndRequested();
}

QString LogsView::levelName(Level level)
{
    return appLogLevelName(appLevel(level)).toUpper();
}

QString LogsView::sourceName(Source source)
{
    return appLogSourceName(appSource(source));
}

QColor LogsView::levelColor(Level level)
{
    return logLevelColor(appLevel(level));
}

void LogsView::togglePause()
{
    if (pausedSnapshot_) {
        // Must come before rebuild() and the signals, since the choice between snapshot and live
        // buffer rests on whether this is set.
        pausedSnapshot_.reset();
        setFollowTail(true);
        rebuild();
        Q_EMIT pausedChanged();
        Q_EMIT scrollToEndRequested();
        return;
    }
    const int compare = buffer_.revision();
    pausedSnapshot_ = buffer_.snapshot();
    // Saved with the snapshot because the live buffer's first sequence moves on when old records
    // are evicted, while the paused rows must keep their numbers.
    pausedFirstSequence_ = buffer_.firstSequence();
    if (cachedBufferRevision_ == compare && cachedFilterRevision_ == filterRevision_) {
        // The rows already are the snapshot through the filters; keep them (and the reader's
        // place in the list) under the paused key.
        cachedBufferRevision_ = -1;
    } else {
        rebuild();
    }
    Q_EMIT pausedChanged();
    Q_EMIT countsChanged();
}

bool LogsView::passes(const AppLogEntry &entry) const
{
    // Session entries pass whatever the two masks say; other entries need both their level and
    // their source switched on.
    if (entry.isSession)
        return true;
    return levelShown(viewLevel(entry.level)) && sourceShown(viewSource(entry.source));
}

const std::deque<LogRowsModel::Row> &LogsView::visibleRows()
{
    // While paused the key is fixed at -1, so new records in the buffer do not make the rows
    // stale, but a filter change still does.
    const int compare = pausedSnapshot_ ? -1 : buffer_.revision();
    if (compare != cachedBufferRevision_ || filterRevision_ != cachedFilterRevision_)
        rebuild();
    return rows_.rows();
}

void LogsView::rebuild()
{
    std::deque<LogRowsModel::Row> rows;
    if (pausedSnapshot_) {
        qint64 sequence = pausedFirstSequence_;
        for (const AppLogEntry &e : *pausedSnapshot_) {
            if (passes(e))
                rows.push_back({ sequence, e });
            // Counts hidden entries too, so a sequence names the same record under any filter.
            // With a first sequence of 40 and the second of three entries hidden, the rows get 40
            // and 42.
            ++sequence;
        }
        cachedBufferRevision_ = -1;
    } else {
        const QList<AppLogEntry> entries = buffer_.snapshot();
        qint64 sequence = buffer_.firstSequence();
        for (const AppLogEntry &e : entries) {
            if (passes(e))
                rows.push_back({ sequence, e });
            ++sequence;
        }
        cachedBufferRevision_ = buffer_.revision();
    }
    cachedFilterRevision_ = filterRevision_;
    rows_.replace(std::move(rows));
    Q_EMIT countsChanged();
}

// Row-level changes arrive before the buffer raises its revision; the cache is current for the
// revision before, so the change can be applied to it in place.
void LogsView::onAppended(const AppLogEntry &entry)
{
    // If the rows were already stale, or are paused, editing them would mix two states. When live,
    // onRevisionChanged() then finds the mismatch and rebuilds.
    if (pausedSnapshot_ || cachedBufferRevision_ != buffer_.revision() || cachedFilterRevision_ != filterRevision_)
        return;
    // The record already has its number by now, one below the next: nextSequence() of 58 gives row
    // 57. A record the filters hide adds no row, yet the cache still counts as current.
    if (passes(entry))
        rows_.append({ buffer_.nextSequence() - 1, entry });
}

void LogsView::onRemovedFromFront()
{
    if (pausedSnapshot_ || cachedBufferRevision_ != buffer_.revision() || cachedFilterRevision_ != filterRevision_)
        return;
    // Drops by sequence and not by count, since some of the evicted records may have had no row.
    rows_.dropBefore(buffer_.firstSequence());
}

void LogsView::onCleared()
{
    if (pausedSnapshot_ || cachedBufferRevision_ != buffer_.revision() || cachedFilterRevision_ != filterRevision_)
        return;
    rows_.replace({});
}

void LogsView::onRevisionChanged()
{
    if (pausedSnapshot_)
        return; // the buffer keeps collecting; the snapshot stays on screen
    // Only a gap of exactly one step means the rows followed. Rows cached at 7 are accepted at
    // revision 8, but at 9 a change was missed and they are made anew.
    if (cachedBufferRevision_ == buffer_.revision() - 1 && cachedFilterRevision_ == filterRevision_) {
        cachedBufferRevision_ = buffer_.revision(); // followed in place
        Q_EMIT countsChanged();
    } else {
        rebuild();
    }
    Q_EMIT scrollToEndRequested();
}

QString LogsView::exportHeader()
{
    QString text;
    // Both branches write one line, so the header keeps its length. Version 1.4.0 with build 12
    // gives "Corvane VPS 1.4.0+12".
    const std::optional<PackageInfo> info = PackageInfo::current();
    if (info && !info->version.isEmpty())
        text += QStringLiteral("Corvane VPS ") + info->version + QLatin1Char('+') + info->buildNumber
            + QLatin1Char('\n');
    else
        text += QStringLiteral("Corvane VPS\n");
    const std::optional<QString> core = CoreVersion::get();
    text += QStringLiteral("Xray core ") + (core ? *core : QStringLiteral("unknown")) + QLatin1Char('\n');
    // "macos 14.5" on a Mac; the same two parts as the system names them elsewhere.
    text += QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion() + QLatin1Char('\n');
    text += QStringLiteral("---\n");
    return text;
}

QString LogsView::exportText()
{
    QString text = exportHeader();
    for (const LogRowsModel::Row &row : visibleRows()) {
        text += row.entry.toPlainText();
        text += QLatin1Char('\n');
    }
    return text;
}

QString LogsView::selectedText(double startSeq, int startPos, double endSeq, int endPos) const
{
    // A selection dragged upwards arrives with its ends reversed. Sequence and position are
    // swapped together, and within one row the positions alone decide.
    if (startSeq > endSeq || (startSeq == endSeq && startPos > endPos)) {
        std::swap(startSeq, endSeq);
        std::swap(startPos, endPos);
    }
    const std::deque<LogRowsModel::Row> &rows = rows_.rows();
    // Rows are in ascending sequence order, which the binary search needs. If the start row has
    // been evicted or filtered out, this lands on the next one left, which is then taken from its
    // beginning.
    auto it = std::lower_bound(rows.begin(), rows.end(), static_cast<qint64>(startSeq),
        [](const LogRowsModel::Row &row, qint64 seq) { return row.sequence < seq; });
    QStringList lines;
    for (; it != rows.end() && it->sequence <= static_cast<qint64>(endSeq); ++it) {
        const QModelIndex index = rows_.index(static_cast<int>(it - rows.begin()));
        const QString line = it->entry.toPlainText();
        const QString message = rows_.data(index, LogRowsModel::MessageRole).toString();
        // Positions count from the start of the message, but the copied line has other text before
        // it. If the line were "12:00 ready" with message "ready", the prefix is 6, and positions
        // 2 to 4 become 8 to 10, giving "ad".
        const qsizetype prefix = line.size() - message.size();
        const int from = it->sequence == static_cast<qint64>(startSeq) ? startPos : -1;
        const int to = it->sequence == static_cast<qint64>(endSeq) ? endPos : static_cast<int>(message.size());
        if (to < 0)
            continue; // the selection ends where this row begins
        // A start of -1 takes the prefix too, while 0 begins at the message itself. Positions past
        // the end of the message are cut to its length.
        const qsizetype a = from < 0 ? 0 : prefix + std::min<qsizetype>(from, message.size());
        const qsizetype b = prefix + std::min<qsizetype>(to, message.size());
        if (b > a)
            lines.append(line.mid(a, b - a));
    }
    return lines.join(QLatin1Char('\n'));
}

void LogsView::copyToClipboard()
{
    copyText(exportText());
}

void LogsView::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

double LogsView::firstVisibleSequence() const
{
    // QML numbers are doubles, which hold whole numbers exactly up to 2^53; selectedText() casts
    // them back to qint64.
    return rows_.rows().empty() ? -1 : static_cast<double>(rows_.rows().front().sequence);
}

double LogsView::lastVisibleSequence() const
{
    return rows_.rows().empty() ? -1 : static_cast<double>(rows_.rows().back().sequence);
}

QString LogsView::shareFilePath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-logs.txt"));
}

void LogsView::share()
{
    fireAndForget(shareTask());
}

QCoro::Task<> LogsView::shareTask()
{
    // The page may close while the share is pending, so after the co_await the view is reached
    // only through this pointer.
    QPointer<LogsView> self(this);
    const QString path = shareFilePath();
    // Written beside and renamed over the old file: a link planted at that name in a shared
    // temporary folder is replaced, never followed.
    QSaveFile file(path);
    bool shared = false;
    // The steps run in order and stop at the first failure; the target file is replaced only by
    // commit(). The export text is built here, before the coroutine waits, while the view still
    // exists.
    if (!file.open(QIODevice::WriteOnly) || file.write(exportText().toUtf8()) < 0 || !file.commit()) {
        // A full or locked temporary folder is the user's to fix, not a fault of the program.
        logger().warning(lc::ui, QStringLiteral("Logs export could not be written: ") + file.errorString());
    } else {
        try {
            // A named task: g++ 12 destroys temporaries of a co_await expression twice.
            QCoro::Task<bool> sharing = FileShare::platform().share(path, QStringLiteral("text/plain"), S::connectionLogs());
            shared = co_await std::move(sharing);
            if (!shared)
                logger().warning(lc::ui, QStringLiteral("Nothing on this system opened the logs export"));
        } catch (...) {
            // Caught here so that a failed share ends as a log line and shareFailed, and does not
            // escape the task.
            logger().warning(lc::ui, QStringLiteral("Sharing the logs export failed"), ErrorInfo::fromCurrentException());
        }
    }
    if (!shared && self)
        Q_EMIT self->shareFailed();
}

void LogsView::clearBuffer()
{
    fireAndForget(clearTask());
}

QCoro::Task<> LogsView::clearTask()
{
    QPointer<LogsView> self(this);
    AppLogBuffer &buffer = buffer_;
    // The memory buffer is emptied before the first wait; bufferCleared follows only once the
    // native logs are done.
    buffer.clear();
    co_await buffer.clearNativeLogs();
    if (self)
        Q_EMIT self->bufferCleared();
}

} // namespace corvane
