#pragma once

#include "app/presentation/logs/logrowsmodel.h"
#include "app/services/logging/applogbuffer.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvane {

// The state of one logs page, made when the page opens and dropped when it closes: the level
// and source filters, the pause, following the end, and the visible rows as a list model.
//
// The visible list is kept for the buffer revision and filter revision it was made for (the
// buffer revision counts as -1 while paused) and only made anew when one of them moved. While
// live, a new record is added to it in place: one row at the end, and the rows that eviction
// took dropped from the front.
class LogsView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvane::LogRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(int levelMask READ levelMask NOTIFY filtersChanged)
    Q_PROPERTY(int sourceMask READ sourceMask NOTIFY filtersChanged)
    Q_PROPERTY(int filterRevision READ filterRevision NOTIFY filtersChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool followTail READ followTail WRITE setFollowTail NOTIFY followTailChanged)
    // Entries in what is shown (the paused snapshot or the buffer), and how many pass the filters.
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY countsChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY countsChanged)
    // The text of the empty state; empty while rows are shown.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY countsChanged)

public:
    enum Level { Error, Warning, Info, Debug };
    Q_ENUM(Level)
    enum Source { Session, App, Connection, Tunnel, Xray };
    Q_ENUM(Source)

    explicit LogsView(QObject *parent = nullptr);

    LogRowsModel *rows() { return &rows_; }
    int levelMask() const { return levelMask_; }
    int sourceMask() const { return sourceMask_; }
    int filterRevision() const { return filterRevision_; }
    bool paused() const { return pausedSnapshot_.has_value(); }
    bool followTail() const { return followTail_; }
    void setFollowTail(bool follow);
    int sourceCount() const;
    int visibleCount() const { return rows_.rowCount(); }
    QString emptyText() const;

    Q_INVOKABLE bool levelShown(corvane::LogsView::Level level) const;
    Q_INVOKABLE bool sourceShown(corvane::LogsView::Source source) const;
    Q_INVOKABLE void toggleLevel(corvane::LogsView::Level level);
    Q_INVOKABLE void toggleSource(corvane::LogsView::Source source);
    Q_INVOKABLE static QString levelName(corvane::LogsView::Level level);
    Q_INVOKABLE static QString sourceName(corvane::LogsView::Source source);
    Q_INVOKABLE static QColor levelColor(corvane::LogsView::Level level);

    Q_INVOKABLE void togglePause();

    // The export: four header lines and the plain text of every visible entry.
    Q_INVOKABLE QString exportText();
    // Text of a selection over the rows, from (startSeq, startPos) to (endSeq, endPos): rows by
    // their sequence (rows come and go at both ends while it is held), a position is a
    // character of the row's message, or -1 for the start of the row.
    Q_INVOKABLE QString selectedText(double startSeq, int startPos, double endSeq, int endPos) const;

    // Copy puts the export on the clipboard; share writes it to the temporary folder and hands
    // the file to the platform, and tells `shareFailed` when either step fails; clear empties
    // the buffer and the native journal and then tells `bufferCleared` (both only while this
    // view lives).
    Q_INVOKABLE void copyToClipboard();
    Q_INVOKABLE static void copyText(const QString &text);
    // Sequences of the first and last visible rows (-1 when none), for "select all".
    Q_INVOKABLE double firstVisibleSequence() const;
    Q_INVOKABLE double lastVisibleSequence() const;
    Q_INVOKABLE void share();
    Q_INVOKABLE void clearBuffer();

    // The visible entries as made by the rule above; the rows model shows the same.
    const std::deque<LogRowsModel::Row> &visibleRows();

    // The parts of the export header.
    static QString exportHeader();
    static QString shareFilePath();

Q_SIGNALS:
    void filtersChanged();
    void pausedChanged();
    void followTailChanged();
    void countsChanged();
    void bufferCleared();
    void shareFailed();
    // The list should go to its end (after the next frame, once per frame at most).
    void scrollToEndRequested();

private:
    bool passes(const AppLogEntry &entry) const;
    void rebuild();
    void onAppended(const AppLogEntry &entry);
    void onRemovedFromFront();
    void onCleared();
    void onRevisionChanged();
    QCoro::Task<> shareTask();
    QCoro::Task<> clearTask();

    AppLogBuffer &buffer_;
    LogRowsModel rows_;
    int levelMask_ = (1 << Error) | (1 << Warning) | (1 << Info);
    int sourceMask_ = (1 << Session) | (1 << App) | (1 << Connection) | (1 << Tunnel) | (1 << Xray);
    int filterRevision_ = 0;
    bool followTail_ = true;
    std::optional<QList<AppLogEntry>> pausedSnapshot_;
    qint64 pausedFirstSequence_ = 0;
    int cachedBufferRevision_ = -1;
    int cachedFilterRevision_ = -1;
    // Whether the cache followed the buffer's last row-level change in place.
    bool followedInPlace_ = false;
};

} // namespace corvane
