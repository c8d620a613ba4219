// The logs page's view object over the real process-wide buffer: the visible rows as a list
// model, filters, pause, clear and the export.

#include "logstestsupport.h"

#include "app/text/applanguagescope.h"
#include "app/presentation/logs/logsview.h"
#include "support/eventloop.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Reads the view's row list directly, while modelRows() goes through the model's roles as a
// delegate would. Comparing both with expectedRows() shows whether the two ever drift apart.
QStringList plainRows(LogsView &view)
{
    QStringList lines;
    for (const LogRowsModel::Row &row : view.visibleRows())
        lines.append(row.entry.toPlainText());
    return lines;
}

// What the filters make of the buffer, worked out from scratch.
QStringList expectedRows(const LogsView &view)
{
    QStringList lines;
    for (const AppLogEntry &e : AppLogBuffer::instance().snapshot()) {
        if (e.isSession
            || (view.levelShown(static_cast<LogsView::Level>(e.level))
                && view.sourceShown(static_cast<LogsView::Source>(e.source))))
            lines.append(e.toPlainText());
    }
    return lines;
}

QStringList modelRows(LogsView &view)
{
    QStringList lines;
    LogRowsModel *rows = view.rows();
    for (int i = 0; i < rows->rowCount(); ++i)
        lines.append(rows->data(rows->index(i), LogRowsModel::PlainTextRole).toString());
    return lines;
}

class LogsViewTest : public ::testing::Test
{
protected:
    // The language is process-wide, so a test that changes it must not leave it to the next one.
    ~LogsViewTest() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }
    logstest::Feed feed;
};

TEST_F(LogsViewTest, AppendingFollowsTheBufferInPlaceNeverByReset)
{
    LogsView view;
    // Checks the model's signals and indexes on each change and aborts on the first breach of the
    // item model rules, such as a row count that does not match an announced insertion.
    QAbstractItemModelTester tester(view.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    feed.mixed(AppLogBuffer::maxEntries - 5);

    // The spies are attached after the bulk fill, so they count just the 40 late entries.
    QSignalSpy inserted(view.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(view.rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(view.rows(), &QAbstractItemModel::modelReset);
    // The buffer fills up; from then on each record pushes the oldest one out.
    for (int i = 0; i < 40; ++i)
        feed.entry(AppLogLevel::error, AppLogSource::connection, QStringLiteral("late %1").arg(i));

    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 40);
    // The signal carries the parent, the first row and the last row; equal first and last mean
    // that a single row was inserted.
    for (const QList<QVariant> &args : inserted) {
        EXPECT_EQ(args.at(1).toInt(), args.at(2).toInt()); // one row
        EXPECT_GT(args.at(1).toInt(), view.rows()->rowCount() - 3); // at the end
    }
    // 35 evictions; each takes the oldest visible row, if the filters showed it.
    EXPECT_GE(removed.count(), 25);
    for (const QList<QVariant> &args : removed)
        EXPECT_EQ(args.at(1).toInt(), 0);
    EXPECT_EQ(AppLogBuffer::instance().length(), AppLogBuffer::maxEntries);
    EXPECT_EQ(modelRows(view), expectedRows(view));
}

TEST_F(LogsViewTest, RowsStayTrueToTheBufferThroughEveryKindOfChange)
{
    LogsView view;
    QAbstractItemModelTester tester(view.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Compares the rows, which are updated step by step, with a full refiltering of the buffer.
    // The step name tells which change made them differ.
    const auto check = [&view](const char *step) {
        EXPECT_EQ(modelRows(view), expectedRows(view)) << step;
        EXPECT_EQ(plainRows(view), expectedRows(view)) << step;
    };
    feed.mixed(30);
    check("filled");
    view.toggleLevel(LogsView::Info);
    check("info off");
    // Of the 33 records, switching info off left 12 entries and 3 dividers. With connection off as
    // well, entries 3, 6, 18 and 21 remain with the dividers: 7 rows.
    view.toggleSource(LogsView::Connection);
    check("connection off");
    feed.mixed(12);
    check("more while filtered");
    // An entry made with a time over two hours old goes at once and takes everything older.
    AppLogBuffer::instance().add(AppLogEntry { feed.clockUs - AppLogBuffer::maxAgeUs - 1, AppLogLevel::error,
        AppLogSource::app, QStringLiteral("stale"), false });
    check("stale entry");
    feed.mixed(5);
    check("after the stale one");
    AppLogBuffer::instance().clear();
    check("cleared");
    feed.divider(QStringLiteral("app start"));
    check("after clear");
}

TEST_F(LogsViewTest, ARebuildWithoutAChangeReusesTheCachedRows)
{
    feed.mixed(50);
    LogsView view;
    QSignalSpy reset(view.rows(), &QAbstractItemModel::modelReset);
    // The address serves as identity: if the rows were built again in new storage, the first one
    // would lie elsewhere.
    const LogRowsModel::Row *first = &view.visibleRows().front();
    view.exportText();
    view.exportText();
    EXPECT_EQ(&view.visibleRows().front(), first);
    EXPECT_EQ(reset.count(), 0);
    // The feed holds no debug entries, so the visible rows are the same as before, yet a filter
    // change counts as a new revision and resets the model once.
    view.toggleLevel(LogsView::Debug);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(view.filterRevision(), 1);
}

TEST_F(LogsViewTest, HiddenEntriesAreCountedInTheEmptyState)
{
    // No divider is added, since it would stay visible and keep the empty state from appearing.
    for (int i = 0; i < 7; ++i)
        feed.entry(AppLogLevel::info, AppLogSource::app, QStringLiteral("info %1").arg(i));
    LogsView view;
    view.toggleLevel(LogsView::Info);
    EXPECT_EQ(view.visibleCount(), 0);
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    EXPECT_EQ(view.emptyText(), QStringLiteral("7 entries hidden by filters"));
    // The same view answers in the new language at once, without being rebuilt.
    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    EXPECT_EQ(view.emptyText(), QStringLiteral("Скрыто фильтрами: 7"));
    view.toggleLevel(LogsView::Info);
    EXPECT_EQ(view.visibleCount(), 7);
    EXPECT_EQ(view.emptyText(), QString());
}

TEST_F(LogsViewTest, EveryLevelOffLeavesOnlyTheDividers)
{
    feed.mixed(35);
    LogsView view;
    view.toggleSource(LogsView::Session); // dividers do not answer to the session chip either
    // Debug is missing from this list because it is off by default; toggling it would switch it
    // on.
    for (LogsView::Level level : { LogsView::Error, LogsView::Warning, LogsView::Info })
        view.toggleLevel(level);
    // 35 entries come with dividers before entries 0, 10, 20 and 30.
    EXPECT_EQ(view.visibleCount(), 4);
    for (const LogRowsModel::Row &row : view.visibleRows())
        EXPECT_TRUE(row.entry.isSession) << row.entry.toPlainText().toStdString();
}

TEST_F(LogsViewTest, PauseFreezesRowsAndExportWhileTheBufferCollects)
{
    feed.mixed(20);
    LogsView view;
    QAbstractItemModelTester tester(view.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(view.rows(), &QAbstractItemModel::modelReset);
    view.togglePause();
    EXPECT_TRUE(view.paused());
    EXPECT_EQ(reset.count(), 0); // the reader keeps their place
    const QStringList rows = modelRows(view);
    const QString exported = view.exportText();

    QSignalSpy scroll(&view, &LogsView::scrollToEndRequested);
    feed.mixed(50);
    EXPECT_EQ(modelRows(view), rows);
    EXPECT_EQ(view.exportText(), exported);
    // 20 entries and 2 dividers: the count describes the frozen snapshot, not the buffer, which
    // has grown meanwhile.
    EXPECT_EQ(view.sourceCount(), 22);
    EXPECT_EQ(scroll.count(), 0);

    // Switched off first, to show that resuming turns following on again and asks for exactly one
    // scroll, whatever the state before.
    view.setFollowTail(false);
    view.togglePause();
    EXPECT_FALSE(view.paused());
    EXPECT_TRUE(view.followTail());
    EXPECT_EQ(scroll.count(), 1);
    EXPECT_EQ(modelRows(view), expectedRows(view));
    // The 22 records from before the pause, plus 50 entries and 5 dividers collected during it.
    EXPECT_EQ(view.sourceCount(), 77);
}

TEST_F(LogsViewTest, ClearWhilePausedKeepsTheSnapshotUntilResume)
{
    feed.mixed(10);
    LogsView view;
    view.togglePause();
    const QStringList rows = modelRows(view);
    QSignalSpy cleared(&view, &LogsView::bufferCleared);
    view.clearBuffer();
    // The signal may come after clearBuffer() returns, so the event loop runs until it arrives.
    // The spy is created before the call and cannot miss it.
    ASSERT_TRUE(test::spinUntil([&] { return cleared.count() == 1; }));
    EXPECT_EQ(AppLogBuffer::instance().length(), 0);
    EXPECT_EQ(modelRows(view), rows);

    view.togglePause();
    EXPECT_EQ(view.visibleCount(), 0);
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    EXPECT_EQ(view.emptyText(), QStringLiteral("Nothing logged yet"));
}

TEST_F(LogsViewTest, ExportHasTheFourHeaderLinesAndTheVisibleEntries)
{
    feed.divider(QStringLiteral("app start"));
    feed.entry(AppLogLevel::warning, AppLogSource::connection, QStringLiteral("Port busy"));
    feed.entry(AppLogLevel::debug, AppLogSource::app, QStringLiteral("hidden at first"));
    LogsView view;
    const QStringList lines = view.exportText().split(QLatin1Char('\n'));
    // Four header lines, the divider, the warning and the empty piece after the last line feed.
    // The debug entry is hidden by default, so it is not exported.
    ASSERT_EQ(lines.size(), 7) << view.exportText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Corvane VPS "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1Char('+')));
    EXPECT_EQ(lines[1], QStringLiteral("Xray core 26.10.29"));
    EXPECT_EQ(lines[2], QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion());
    EXPECT_EQ(lines[3], QStringLiteral("---"));
    EXPECT_EQ(lines[4], QStringLiteral("14:03:08  —— app start ——"));
    EXPECT_EQ(lines[5], QStringLiteral("14:03:09  WARNING connection Port busy"));
    EXPECT_EQ(lines[6], QString()); // every line ends with a line feed
}

TEST_F(LogsViewTest, SelectedTextSpansRows)
{
    feed.divider(QStringLiteral("app start")); // seq 0
    feed.entry(AppLogLevel::info, AppLogSource::app, QStringLiteral("alpha beta")); // seq 1
    feed.entry(AppLogLevel::debug, AppLogSource::app, QStringLiteral("filtered out")); // seq 2
    feed.entry(AppLogLevel::error, AppLogSource::connection, QStringLiteral("gamma")); // seq 3
    LogsView view;
    // Rows are named by sequence number, not by index, so an end point keeps its meaning when
    // filters hide rows. Sequence numbers are doubles, the number type of QML.
    struct Case
    {
        double startSeq;
        int startPos;
        double endSeq;
        int endPos;
        const char *text;
    };
    // Positions count characters within the message, and -1 stands before the time column. From 6
    // in row 1 to 2 in row 3 gives "beta", then row 3 from its time up to "ga"; the filtered row 2
    // is skipped. An end at -1 leaves that row out together with the line feed before it, and 99
    // is cut to the end of the message.
    const Case cases[] = {
        { 1, 0, 1, 5, "alpha" },
        { 1, 6, 1, 10, "beta" },
        { 1, 10, 1, 6, "beta" }, // dragged backwards
        { 1, 6, 3, 2, "beta\n14:03:11  ERROR   connection ga" }, // later rows start at their time
        { 0, -1, 1, 10, "14:03:08  —— app start ——\n14:03:09  INFO    app        alpha beta" },
        { 1, -1, 3, -1, "14:03:09  INFO    app        alpha beta" },
        { 0, 3, 3, 99, "app start ——\n14:03:09  INFO    app        alpha beta\n14:03:11  ERROR   connection gamma" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(view.selectedText(c.startSeq, c.startPos, c.endSeq, c.endPos), QString::fromUtf8(c.text))
            << c.startSeq << ':' << c.startPos << " - " << c.endSeq << ':' << c.endPos;
}

} // namespace
