// The logs page in a real window under Xvfb, over the real buffer: following the end, pause,
// filters, copy through the system clipboard, and screenshots in both languages and all palettes.

#include "logstestsupport.h"

#include "app/appearance/appearancescope.h"
#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/logs/logsview.h"
#include "app/services/navigation/appnavigator.h"
#include "support/eventloop.h"

#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The page and the message bar are siblings here, with the bar on top through its z of 20, so
// tests can wait for the messages that copying and clearing bring up. load() writes this text to a
// file and opens it as the root of the window.
const QByteArray harness = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

Item {
    width: 480
    height: 820
    Material.theme: Material.Dark
    Material.accent: AppTheme.dark.primary
    Material.background: AppTheme.dark.pageBackground
    Material.foreground: AppTheme.dark.onColor

    Rectangle { anchors.fill: parent; color: AppTheme.dark.pageBackground }
    LogsPage { anchors.fill: parent }
    MessageBar {
        z: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
)";

// Depth-first search over visual children, starting with the item itself; the first match wins. It
// walks childItems() rather than QObject children because items made by views and popups hang in
// the visual tree without being QObject children of their parent.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

class LogsPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { AppTheme::applyToToolkit(); }

    // The feed member is already constructed when this body runs, so the log buffer is empty and
    // on the test clock before a page can exist. The navigator is registered anew for each test,
    // so no navigation state carries over.
    LogsPageTest()
    {
        services().resetForTests();
        services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
    }
    ~LogsPageTest() override
    {
        // The window goes first, while the services and scopes its QML may be bound to still
        // stand. Theme and language are process-wide, so they are put back to system for the next
        // test.
        view.reset();
        services().resetForTests();
        AppearanceScope::instance().setTheme(AppThemeId::system);
        AppLanguageScope::instance().setCurrent(AppLanguage::system);
    }

    // Tests fill the buffer and choose theme or language before calling this, so the page starts
    // with them. The ASSERT macros return from the function they stand in, which is why this
    // returns void and is not part of the constructor.
    void load()
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(480, 820);
        // The X's are replaced by a unique part while the name keeps its .qml ending. The file
        // object is a member because destroying it deletes the file.
        file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/XXXXXX-logs.qml"));
        ASSERT_TRUE(file->open());
        file->write(harness);
        // The engine opens the file by name, through a handle of its own, so the text must have
        // left this object's write buffer first.
        file->flush();
        view->setSource(QUrl::fromLocalFile(file->fileName()));
        QStringList errors;
        for (const QQmlError &e : view->errors())
            errors.append(e.toString());
        // A local file is loaded synchronously, so the status is final here. The collected errors
        // turn a QML mistake into a readable failure message.
        ASSERT_EQ(view->status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
        view->show();
        // Mouse and key events as well as grabbed frames need a window that is really on screen;
        // show() by itself returns before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        page = find("logsPage");
        list = find("logList");
        logs = page->property("view").value<LogsView *>();
        ASSERT_NE(logs, nullptr);
    }

    // Through the window's whole tree, so popups (the menu) are found too.
    QQuickItem *find(const char *name) const { return findItem(view->contentItem(), QString::fromLatin1(name)); }

    // Clicks the centre of the item in window coordinates: a 36 by 36 item whose corner lies at
    // (400, 12) is clicked at (418, 30). The null check turns a misspelt or absent object name
    // into a test failure instead of a crash.
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Asks the page's own QML function, so the tests measure the same distance as the page. A QML
    // function without type annotations hands its result over as a QVariant, hence the return type
    // in the call.
    double distanceToEnd() const
    {
        QVariant distance;
        QMetaObject::invokeMethod(page, "distanceToEnd", Q_RETURN_ARG(QVariant, distance));
        return distance.toDouble();
    }

    // Geometry for failure messages. originY is included because a ListView may move its origin
    // away from 0 while it estimates row heights; contentY means little without it.
    std::string describe() const
    {
        return QStringLiteral("contentY %1 height %2 contentHeight %3 originY %4 count %5 follow %6")
            .arg(list->property("contentY").toDouble())
            .arg(list->height())
            .arg(list->property("contentHeight").toDouble())
            .arg(list->property("originY").toDouble())
            .arg(list->property("count").toInt())
            .arg(logs->followTail())
            .toStdString();
    }

    // An absent item counts as not shown, so this also works for items created on demand.
    // isVisible() is the effective state: an item inside a hidden parent reports false.
    bool shows(const char *name) const
    {
        QQuickItem *item = find(name);
        return item != nullptr && item->isVisible();
    }

    void shot(const QString &name)
    {
        // Lets animations and pending repaints finish, so the picture shows a settled page.
        test::spinFor(250);
        const QString dir = QStringLiteral(CORVANE_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(view->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Declared before the view, so it is destroyed after it: the buffer is reset when no page is
    // listening any more.
    logstest::Feed feed;
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<QQuickView> view;
    // These three are borrowed from the loaded page, are set by load() and dangle once the view is
    // reset.
    QQuickItem *page = nullptr;
    QQuickItem *list = nullptr;
    LogsView *logs = nullptr;
};

TEST_F(LogsPageTest, FollowsTheEndUntilTheUserScrollsAwayAndBackWithin24Points)
{
    // 300 entries and 30 dividers, far more than a window 820 points high can hold, so there is
    // something to scroll.
    feed.mixed(300);
    load();
    // The list is laid out and scrolled over several turns of the event loop, hence the wait
    // instead of a direct check. The tolerance of 1 absorbs fractional positions.
    ASSERT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();
    EXPECT_TRUE(logs->followTail());
    EXPECT_FALSE(shows("scrollToBottomButton"));

    // Drag the scroll bar's handle up.
    QQuickItem *bar = find("logScrollBar");
    ASSERT_NE(bar, nullptr);
    const double size = bar->property("size").toDouble();
    // The bar's size is the visible share of the content, from 0 to 1. At the end of the list the
    // handle covers the last part of the track, so its centre lies at 1 - size / 2 of the height:
    // with a height of 700 and a size of 0.1, at 665.
    const QPoint grip = bar->mapToScene(QPointF(bar->width() / 2, bar->height() * (1 - size / 2))).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, grip);
    // Six moves of 10 points with the button held, so that the bar sees a drag and not one jump.
    for (int dy = 10; dy <= 60; dy += 10)
        QTest::mouseMove(view.get(), grip - QPoint(0, dy));
    EXPECT_FALSE(logs->followTail()); // already while the drag goes on
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, grip - QPoint(0, 60));
    EXPECT_FALSE(logs->followTail());
    EXPECT_GT(distanceToEnd(), 24);
    EXPECT_TRUE(shows("scrollToBottomButton"));
    const double contentY = list->property("contentY").toDouble();
    feed.mixed(20);
    test::spinFor(200);
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1); // new records do not move the view

    // Back down in small steps: the following resumes exactly when the list stands within 24
    // points of its end.
    list->forceActiveFocus();
    // The first key press that brings the distance to 24 or less must switch following on, and no
    // earlier one may: at 24.5 it is still off, at 24 it is on. The limit of 400 presses ends the
    // loop if following never resumes; the check after it then fails.
    for (int i = 0; i < 400 && !logs->followTail(); ++i) {
        QTest::keyClick(view.get(), Qt::Key_Down);
        const double distance = distanceToEnd();
        ASSERT_EQ(logs->followTail(), distance <= 24) << distance;
    }
    EXPECT_TRUE(logs->followTail());
    EXPECT_FALSE(shows("scrollToBottomButton"));
    // Following must hold for new records too, not just be reported: 22 more arrive and the list
    // has to reach the new end by itself.
    feed.mixed(20);
    EXPECT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();

    // One step up leaves the 24 points; the floating button then takes the reader to the end.
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_FALSE(logs->followTail());
    click(find("scrollToBottomButton"));
    EXPECT_TRUE(logs->followTail());
    EXPECT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();
}

TEST_F(LogsPageTest, PausedWhileFiftyRecordsArriveThenResumeJumpsToThem)
{
    feed.mixed(100);
    load();
    ASSERT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();
    click(find("pauseButton"));
    ASSERT_TRUE(logs->paused());
    EXPECT_TRUE(shows("pausedBanner"));
    // 110 rows: 100 entries and 10 dividers. The count and the export text are taken after the
    // pause, as the state that has to stay frozen.
    const int rows = list->property("count").toInt();
    const QString exported = logs->exportText();

    feed.mixed(50);
    // Waits before checking that nothing changed, since an unwanted update could also arrive late
    // through the event loop.
    test::spinFor(200);
    EXPECT_EQ(list->property("count").toInt(), rows);
    EXPECT_EQ(logs->exportText(), exported);

    click(find("pauseButton"));
    EXPECT_FALSE(logs->paused());
    EXPECT_FALSE(shows("pausedBanner"));
    // 50 entries bring 5 dividers with them, so 110 rows become 165. The rows are there as soon as
    // the click returns; the scroll to the end may take a few more turns, so it is waited for.
    EXPECT_EQ(list->property("count").toInt(), rows + 55);
    EXPECT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();
}

TEST_F(LogsPageTest, EveryLevelChipOffLeavesOnlyDividersOnScreen)
{
    feed.mixed(25);
    load();
    for (const char *chip : { "chip_ERROR", "chip_WARNING", "chip_INFO" })
        click(find(chip));
    // 25 entries come with dividers before entries 0, 10 and 20, and the level filters do not
    // touch dividers.
    EXPECT_EQ(list->property("count").toInt(), 3);
    // Three chips were switched off and the mask is empty, so the debug level was off from the
    // start.
    EXPECT_EQ(logs->levelMask(), 0);
    // The chips tell assistive technology their state.
    EXPECT_FALSE(find("chip_ERROR")->property("selected").toBool());
    EXPECT_TRUE(find("chip_session")->property("selected").toBool());
}

TEST_F(LogsPageTest, CopyWithErrorOnlyPutsHeaderErrorsAndDividersOnTheClipboard)
{
    feed.mixed(20);
    load();
    click(find("chip_WARNING"));
    click(find("chip_INFO"));
    click(find("logsMenuButton"));
    // The menu opens through the event loop; a click sent before its entry is visible would miss
    // it.
    ASSERT_TRUE(test::spinUntil([this] { return shows("copyItem"); }));
    click(find("copyItem"));
    ASSERT_TRUE(test::spinUntil([this] { return shows("messageBar"); }));
    EXPECT_EQ(find("messageBar")->property("text").toString(), QStringLiteral("Logs copied to clipboard"));

    // Another program reads the clipboard through the X server while this one serves it.
    QProcess reader;
    reader.start(QStringLiteral(CORVANE_CLIPBOARD_READER), {});
    // The text is served by this process on request from the reader, so events must keep running
    // here. A blocking wait for the reader would leave that request unanswered and both sides
    // waiting for each other.
    ASSERT_TRUE(test::spinUntil([&] { return reader.state() == QProcess::NotRunning; }));
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Corvane VPS ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Xray core ")));
    EXPECT_EQ(lines[3], QStringLiteral("---"));
    // Drops the four header lines and the empty piece that split() yields after the final line
    // feed: 11 pieces leave 6.
    const QStringList body = lines.mid(4, lines.size() - 5);
    // The clock stands at 14:03:07 and moves one second before each record: the divider gets :08,
    // entry 0 gets :09 and entry 3, the first error, :12. The errors are entries 3, 8, 13 and 18;
    // those divisible by 3 come from app, the other two from connection. The second divider, at
    // :19, precedes entry 10.
    const QStringList expected = {
        QStringLiteral("14:03:08  —— app start ——"),
        QStringLiteral("14:03:12  ERROR   app        sing-box did not bring the TUN device up within 30 seconds"),
        QStringLiteral("14:03:17  ERROR   connection sing-box did not bring the TUN device up within 30 seconds"),
        QStringLiteral("14:03:19  —— connect Amsterdam #1 ——"),
        QStringLiteral("14:03:23  ERROR   connection sing-box did not bring the TUN device up within 30 seconds"),
        QStringLiteral("14:03:28  ERROR   app        sing-box did not bring the TUN device up within 30 seconds"),
    };
    EXPECT_EQ(body, expected);
}

TEST_F(LogsPageTest, ClearWhilePausedThenResumeShowsNothingLoggedYet)
{
    feed.mixed(15);
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    load();
    click(find("pauseButton"));
    const int rows = list->property("count").toInt();
    click(find("logsMenuButton"));
    ASSERT_TRUE(test::spinUntil([this] { return shows("clearItem"); }));
    click(find("clearItem"));
    ASSERT_TRUE(test::spinUntil([this] { return shows("messageBar"); }));
    EXPECT_EQ(find("messageBar")->property("text").toString(), QStringLiteral("Log buffer cleared"));
    // The buffer is empty by now, but the paused page keeps its 17 rows (15 entries and 2
    // dividers) until it is resumed.
    EXPECT_EQ(list->property("count").toInt(), rows);
    click(find("pauseButton"));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(find("emptyState")->property("text").toString(), QStringLiteral("Nothing logged yet"));
}

TEST_F(LogsPageTest, KeyboardSelectAllAndCopyTakesTheVisibleLines)
{
    feed.mixed(4);
    load();
    // Key events go to the item with active focus, so without this the shortcuts might not reach
    // the list.
    list->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QStringList lines;
    // Unlike the export, a copied selection has no header and no line feed after its last line.
    for (const LogRowsModel::Row &row : logs->visibleRows())
        lines.append(row.entry.toPlainText());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
}

TEST_F(LogsPageTest, MouseDragSelectsAcrossRows)
{
    feed.mixed(6);
    load();
    // One divider and six entries. The rows must exist before their items can be looked up and
    // dragged over.
    ASSERT_TRUE(test::spinUntil([this] { return list->property("count").toInt() == 7; }));
    // From the left edge of the second row to the left edge of the fourth: two whole lines.
    QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
    QList<QQuickItem *> rows;
    // The content item can hold other children as well, such as a highlight; a valid sequence
    // property marks the row delegates.
    for (QQuickItem *child : content->childItems())
        if (child->property("sequence").isValid())
            rows.append(child);
    // Child order follows creation and reuse, not position. Sorted by y, index i here matches
    // index i of visibleRows().
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    ASSERT_GE(rows.size(), 4);
    const QPoint from = rows[1]->mapToScene(QPointF(4, 8)).toPoint();
    const QPoint to = rows[3]->mapToScene(QPointF(4, 8)).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.get(), (from + to) / 2);
    QTest::mouseMove(view.get(), to);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, to);
    shot(QStringLiteral("logs-selection-lines"));
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    // The drag ends before the first character of row 3, so that row adds nothing, not even a line
    // feed after row 2.
    const auto &visible = logs->visibleRows();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        visible[1].entry.toPlainText() + QLatin1Char('\n') + visible[2].entry.toPlainText());

    // From inside one message to inside the next: the rest of the first, the start of the second.
    const QPoint inside1 = rows[1]->mapToScene(QPointF(200, 8)).toPoint();
    const QPoint inside2 = rows[2]->mapToScene(QPointF(200, 8)).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, inside1);
    QTest::mouseMove(view.get(), inside2);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, inside2);
    shot(QStringLiteral("logs-selection"));
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    const QStringList parts = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(parts.size(), 2) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_FALSE(parts[0].isEmpty());
    // Shorter than the whole message, yet its ending: the selection began part of the way through.
    EXPECT_LT(parts[0].size(), visible[1].entry.message.size());
    EXPECT_TRUE(visible[1].entry.message.endsWith(parts[0])) << parts[0].toStdString();
    // The full line without its message leaves the length of the columns before it. Copied text
    // longer than that reaches into the message, and it must match the line from its start.
    EXPECT_GT(parts[1].size(), visible[2].entry.toPlainText().size() - visible[2].entry.message.size());
    EXPECT_TRUE(visible[2].entry.toPlainText().startsWith(parts[1])) << parts[1].toStdString();
}

struct Look
{
    AppThemeId theme;
    const char *themeName;
    AppLanguage language;
    const char *languageName;
};
// Found by GoogleTest through argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const Look &look, std::ostream *os)
{
    *os << look.themeName << '/' << look.languageName;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// next to the one from LogsPageTest.
class LogsPageLook : public LogsPageTest, public ::testing::WithParamInterface<Look>
{
};

TEST_P(LogsPageLook, Screenshots)
{
    const Look look = GetParam();
    // Set before load(), so the first frame already has the right colours and texts.
    AppearanceScope::instance().setTheme(look.theme);
    AppLanguageScope::instance().setCurrent(look.language);
    const QString suffix
        = QStringLiteral("-%1-%2").arg(QLatin1String(look.themeName), QLatin1String(look.languageName));

    feed.mixed(60);
    load();
    ASSERT_TRUE(test::spinUntil([this] { return std::abs(distanceToEnd()) < 1; })) << describe();
    shot(QStringLiteral("logs-live") + suffix);

    click(find("pauseButton"));
    feed.mixed(10);
    QTest::mouseMove(view.get(), find("pauseButton")->mapToScene(QPointF(18, 18)).toPoint());
    test::spinFor(700); // the tooltip
    shot(QStringLiteral("logs-paused") + suffix);
    click(find("pauseButton"));

    click(find("logsMenuButton"));
    ASSERT_TRUE(test::spinUntil([this] { return shows("copyItem"); }));
    shot(QStringLiteral("logs-menu") + suffix);
    // Closes the menu, which would otherwise take the later click on the chip.
    QTest::keyClick(view.get(), Qt::Key_Escape);

    // Also removes the dividers, which no filter hides. With seven info entries left, switching
    // the info chip off empties the page and brings up the empty state.
    AppLogBuffer::instance().clear();
    for (int i = 0; i < 7; ++i)
        feed.entry(AppLogLevel::info, AppLogSource::app, QStringLiteral("info %1").arg(i));
    click(find("chip_INFO"));
    shot(QStringLiteral("logs-filtered") + suffix);
    EXPECT_TRUE(shows("emptyState"));
}

INSTANTIATE_TEST_SUITE_P(, LogsPageLook,
    ::testing::Values(Look { AppThemeId::system, "system", AppLanguage::english, "en" },
        Look { AppThemeId::system, "system", AppLanguage::russian, "ru" },
        Look { AppThemeId::aurora, "aurora", AppLanguage::english, "en" },
        Look { AppThemeId::aurora, "aurora", AppLanguage::russian, "ru" },
        Look { AppThemeId::terra, "terra", AppLanguage::english, "en" },
        Look { AppThemeId::terra, "terra", AppLanguage::russian, "ru" }),
    [](const ::testing::TestParamInfo<Look> &info) {
        // GoogleTest accepts just letters, digits and underscores in these names, hence
        // "system_en" and not the dash used in the picture names.
        return std::string(info.param.themeName) + "_" + info.param.languageName;
    });

} // namespace
