// The server list page in a real window over the registry's catalogue: what it draws for the
// cases that matter, and which taps it takes.

#include "serverlisttestsupport.h"

#include "base/serviceregistry.h"
#include "app/data/localdatasource.h"

#include "app/text/applanguagescope.h"
#include "support/eventloop.h"

#include <QColor>
#include <QTest>

#include <algorithm>

using namespace corvane;
using namespace serverlisttest;

namespace {

const QUrl pageUrl(QStringLiteral("qrc:/qt/qml/Corvane/qml/servers/ChooseServerPage.qml"));

// Goes depth first. An item under a hidden parent reports itself as hidden too, so passing over
// hidden branches loses no match.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &into)
{
    if (item->objectName() == name && item->isVisible())
        into.append(item);
    for (QQuickItem *child : item->childItems())
        if (child->isVisible())
            collect(child, name, into);
}

class Page : public ::testing::Test
{
protected:
    // The tests compare English texts, so the language is pinned for each test and handed back to
    // the system setting afterwards.
    Page() { AppLanguageScope::instance().setCurrent(AppLanguage::english); }
    ~Page() override { AppLanguageScope::instance().setCurrent(AppLanguage::system); }

    // Visible items of that name, top to bottom.
    QList<QQuickItem *> all(const char *name) const
    {
        QList<QQuickItem *> found;
        if (scene.root())
            collect(scene.root(), QString::fromLatin1(name), found);
        // Child order in the item tree need not be the order on screen, so items are sorted by
        // their height in the scene. Items at the same height come in no fixed order.
        std::sort(found.begin(), found.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
        return found;
    }
    // Follows the order of all(), so the lists can be compared with what is read from top to
    // bottom. An item without a text property gives an empty string.
    QStringList texts(const char *name) const
    {
        QStringList out;
        for (QQuickItem *item : all(name))
            out.append(item->property("text").toString());
        return out;
    }
    QStringList storedHosts() const
    {
        QStringList hosts;
        for (const Server &s : c.selection->state().servers())
            hosts.append(s.host());
        return hosts;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The short spin lets
    // the page settle before it is examined.
    void show()
    {
        ASSERT_NE(scene.loadUrl(pageUrl), nullptr);
        test::spinFor(50);
    }

    // Declared before the scene so that it is destroyed after it: the page goes while the
    // catalogue it shows still exists.
    Catalogue c;
    hometest::Scene scene;
};

} // namespace

TEST_F(Page, AnEmptyReadyCatalogueShowsFastestWithoutTargetAndTheAddKeyRow)
{
    c.store({});
    show();
    EXPECT_EQ(texts("rowTitle"), QStringList { "Fastest" });
    EXPECT_TRUE(all("fastestCaption").isEmpty()) << "one line only";
    EXPECT_TRUE(all("rowPingDot").isEmpty()) << "no dot without a target";
    EXPECT_EQ(all("earthIcon").size(), 1);
    EXPECT_EQ(texts("groupTitle"), QStringList { "Regular" });
    ASSERT_EQ(all("addKeyRow").size(), 1);

    // The ping button is dimmed and ignores taps.
    const QList<QQuickItem *> buttons = all("pingButton");
    // Stops the test here if the button is missing, since the lines below index into the list.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_FALSE(buttons[0]->property("highlighted").toBool());
    const QColor icon = all("pingIcon").first()->property("color").value<QColor>();
    EXPECT_NE(icon, QColor(Qt::white));
    scene.click(buttons[0]);
    test::spinFor(50);
    // The tap must neither start a probe nor produce a message about an empty group.
    EXPECT_TRUE(c.probes->asked.isEmpty());
    EXPECT_TRUE(c.messages.isEmpty());
}

TEST_F(Page, AFirstServerOfAnotherCategoryPutsItsGroupFirst)
{
    // The Premium server is stored first, and that alone puts its group above Regular. The link
    // with only a host shows up as Berlin in the Regular group.
    c.store(
        { link(QStringLiteral("t.example"), QStringLiteral("jp"), QStringLiteral("Tokyo"), QStringLiteral("Premium")),
            link(QStringLiteral("b.example")) });
    show();
    EXPECT_EQ(texts("groupTitle"), (QStringList { "Premium", "Regular" }));
    EXPECT_EQ(texts("rowTitle"), (QStringList { "Fastest", "Tokyo", "Berlin" }));
}

TEST_F(Page, WhileLoadingEachGroupIsAPlaceholderOfItsServers)
{
    c.store({ link(QStringLiteral("t.example"), QStringLiteral("jp"), QStringLiteral("Tokyo"),
                  QStringLiteral("Premium")),
        link(QStringLiteral("o.example"), QStringLiteral("jp"), QStringLiteral("Osaka"), QStringLiteral("Premium")) });
    // Puts the catalogue into its loading state. Nothing in this test ends the refresh, so the
    // placeholders stay for as long as they are examined.
    test::await(c.selection->handle(ServerListExternalRefreshStarted {}));
    show();
    EXPECT_TRUE(all("rowTitle").isEmpty()) << "no Fastest row, no server rows";
    EXPECT_TRUE(all("pingButton").isEmpty());
    EXPECT_EQ(texts("groupTitle"), (QStringList { "Premium", "Regular" }));
    const QList<QQuickItem *> blocks = all("placeholderBlock");
    ASSERT_EQ(blocks.size(), 2);
    // Two rows of 60 with one gap of 3 make 123. By the same sum, three rows and two gaps make the
    // 186 expected below.
    EXPECT_DOUBLE_EQ(blocks[0]->height(), 2 * 60 + 3);
    // The empty regular group stands for three servers.
    EXPECT_DOUBLE_EQ(blocks[1]->height(), 186);
    EXPECT_TRUE(all("refreshSpinner").size() == 1);

    // Refresh ignores taps meanwhile.
    scene.click(scene.find("refreshControl"));
    test::spinFor(50);
    EXPECT_EQ(c.selection->state().status(), ServerCatalogStatus::loading);
}

TEST_F(Page, WhileOneGroupIsCheckedOnlyItsButtonSpinsAndNoneTakesTaps)
{
    c.store(
        { link(QStringLiteral("t.example"), QStringLiteral("jp"), QStringLiteral("Tokyo"), QStringLiteral("Premium")),
            link(QStringLiteral("b.example")),
            link(QStringLiteral("p.example"), QStringLiteral("fr"), QStringLiteral("Paris")) });
    show();
    QList<QQuickItem *> buttons = all("pingButton");
    ASSERT_EQ(buttons.size(), 2);
    // While this is set the probes give no answer, so the check stays under way until the test
    // releases it.
    c.probes->held = true;
    // Premium was stored first, so the second button belongs to Regular, which holds the b and p
    // servers.
    scene.click(buttons[1]);
    ASSERT_TRUE(test::spinUntil([&] { return all("pingSpinner").size() == 1; }));
    // Looked up again, because the page has changed since the first lookup.
    buttons = all("pingButton");
    EXPECT_TRUE(buttons[1]->property("checking").toBool());
    EXPECT_FALSE(buttons[0]->property("checking").toBool());
    EXPECT_FALSE(buttons[0]->property("highlighted").toBool());
    // The spinner lies below the first group's button, so it belongs to the second group.
    EXPECT_EQ(all("pingSpinner").first()->mapToScene(QPointF()).y() > buttons[0]->mapToScene(QPointF()).y(), true);

    // Taps both the spinning button and the idle one; a second check from either would show up as
    // more hosts in the asked list.
    for (QQuickItem *button : buttons)
        scene.click(button);
    test::spinFor(50);
    // The group's servers are measured together; the taps started nothing more.
    EXPECT_EQ(c.probes->asked, (QStringList { "b.example", "p.example" }));
    // Lets the held probes answer, after which the check can finish and its spinner go.
    c.probes->held = false;
    ASSERT_TRUE(test::spinUntil([&] { return all("pingSpinner").isEmpty(); }));
    // Asked again after the release, in case a tap had been queued and ran once the first check
    // was over.
    EXPECT_EQ(c.probes->asked, (QStringList { "b.example", "p.example" }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("2 of 2 available"));
}

TEST_F(Page, LeavingThePageEndsItsCheckAtOnce)
{
    c.store({ link(QStringLiteral("b.example")), link(QStringLiteral("p.example"), QStringLiteral("fr"), QStringLiteral("Paris")) });
    show();
    c.probes->held = true;
    scene.click(all("pingButton").first());
    // Both servers must have been asked before the page goes, so that there are two open probes to
    // end.
    ASSERT_TRUE(test::spinUntil([&] { return c.probes->asked.size() == 2; }));
    ASSERT_TRUE(c.ping->state().checkingCategory().has_value());

    // Another screen takes the window's place: the page goes, and with it its check.
    ASSERT_NE(scene.load("import QtQuick\nItem {}"), nullptr);
    // The probes are still held here, so the check cannot have ended by getting its answers.
    ASSERT_TRUE(test::spinUntil([&] { return !c.ping->state().checkingCategory().has_value(); }))
        << "the probes were still held";
    EXPECT_EQ(c.ping->state().statusFor(server(QStringLiteral("b.example")).id()), PingStatus::unknown);
    // Releases the probes only after the check has ended, and gives their answers time to arrive
    // and be wrongly recorded.
    c.probes->held = false;
    test::spinFor(100);
    EXPECT_EQ(c.ping->state().statusFor(server(QStringLiteral("b.example")).id()), PingStatus::unknown)
        << "a late answer of the ended check is not recorded";
    EXPECT_TRUE(c.messages.isEmpty()) << "no result is told for a page that is gone";
}

// Uses the keyboard alone, so each step depends on the focus being where the step before left it.
TEST_F(Page, TheKeyboardWalksTheListAndOpensARowsActions)
{
    c.store({ link(QStringLiteral("b.example")),
        link(QStringLiteral("p.example"), QStringLiteral("fr"), QStringLiteral("Paris")) });
    show();
    QQuickItem *list = scene.find("serverList");
    // The list has to take the focus by itself when the page loads, as nothing is clicked first.
    ASSERT_TRUE(list->hasActiveFocus());
    // Fastest, header, Berlin.
    QTest::keyClick(&scene.view, Qt::Key_Down);
    QTest::keyClick(&scene.view, Qt::Key_Tab);
    // Fastest is row 0, the group header row 1 and Berlin row 2, so Down followed by Tab has to
    // end on the server.
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    // Shift+F10 and, further down, the Menu key are the two usual context menu keys; both have to
    // open the actions sheet.
    QTest::keyClick(&scene.view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(test::spinUntil(
        [&] { return scene.view.findChild<QObject *>(QStringLiteral("serverActionsSheet")) != nullptr; }));
    QObject *sheet = scene.view.findChild<QObject *>(QStringLiteral("serverActionsSheet"));
    // The sheet exists before it has finished opening, so Escape is sent only once it reports
    // itself open.
    ASSERT_TRUE(test::spinUntil([&] { return sheet->property("opened").toBool(); }));
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    // findChild also returns hidden objects, so a null result means the sheet is really gone and
    // not just out of sight.
    ASSERT_TRUE(test::spinUntil(
        [&] { return scene.view.findChild<QObject *>(QStringLiteral("serverActionsSheet")) == nullptr; }));
    // Closing the sheet with Escape must not have removed a server.
    EXPECT_TRUE(storedHosts().size() == 2);

    // The edit sheet from the actions sheet, closed with Escape: the page stays.
    QTest::keyClick(&scene.view, Qt::Key_Menu);
    ASSERT_TRUE(test::spinUntil(
        [&] { return scene.view.findChild<QObject *>(QStringLiteral("serverActionsSheet")) != nullptr; }));
    // Gives the sheet time to open fully, so that Return reaches the action that has the focus,
    // which here opens the edit sheet.
    test::spinFor(300);
    QTest::keyClick(&scene.view, Qt::Key_Return);
    ASSERT_TRUE(
        test::spinUntil([&] { return scene.view.findChild<QObject *>(QStringLiteral("serverEditSheet")) != nullptr; }));
    test::spinFor(300);
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    ASSERT_TRUE(
        test::spinUntil([&] { return scene.view.findChild<QObject *>(QStringLiteral("serverEditSheet")) == nullptr; }));
    test::spinFor(100);
    ASSERT_NE(scene.find("serverList"), nullptr);
    // The focus must return to the list once the sheets are closed, or the next two keys would not
    // reach it.
    EXPECT_TRUE(scene.find("serverList")->hasActiveFocus());

    // Enter picks the row the keyboard is on.
    QTest::keyClick(&scene.view, Qt::Key_Down);
    QTest::keyClick(&scene.view, Qt::Key_Return);
    // The id is taken from a server built from the host alone, although the stored link also
    // carries a country and a city, so the match relies on those two not changing the id.
    ASSERT_TRUE(
        test::spinUntil([&] { return c.selection->state().selectedId() == server(QStringLiteral("p.example")).id(); }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Configuration applied"));
}

// Loads the whole application instead of the single page, to test the way in from the home screen
// and back.
TEST_F(Page, TheCurrentServerRowOpensThePageAndBackClosesIt)
{
    c.store({ link(QStringLiteral("b.example")) });
    ASSERT_NE(scene.loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Corvane/qml/CorvaneApp.qml"))), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return scene.find("currentServerRow") != nullptr; }));
    test::spinFor(300);
    scene.click(scene.find("currentServerRow"));
    ASSERT_TRUE(test::spinUntil([&] { return scene.find("chooseServerPage") != nullptr; }));
    QQuickItem *navigator = scene.find("navigator");
    // Waits for the navigator's transition to end; until then the page's position would not be its
    // final one.
    ASSERT_TRUE(test::spinUntil([&] { return !navigator->property("busy").toBool(); }));
    QQuickItem *page = scene.find("chooseServerPage");
    EXPECT_EQ(navigator->property("currentItem").value<QQuickItem *>(), page);
    EXPECT_TRUE(page->isVisible());
    // The page has to fill the 480 wide window and start at its left edge, with nothing left of
    // the slide.
    EXPECT_DOUBLE_EQ(page->width(), 480);
    EXPECT_DOUBLE_EQ(page->mapToScene(QPointF()).x(), 0);
    // Remembered as a starting point, so that the check below holds for whatever number of pages
    // lies underneath.
    const int depth = navigator->property("depth").toInt();

    scene.click(scene.find("backButton"));
    // Back must take away exactly one page.
    ASSERT_TRUE(test::spinUntil([&] { return navigator->property("depth").toInt() == depth - 1; }));
}
