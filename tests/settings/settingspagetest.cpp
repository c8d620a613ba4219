// The settings and licence pages in a real window under Xvfb, over the real VPN state and a
// real settings file: taps, the keyboard, and screenshots in both languages and all palettes.
#include "serverlisttestsupport.h"

#include "app/appearance/appearancescope.h"
#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/presentation/theme/theme.h"
#include "app/data/localdatasource.h"
#include "app/presentation/settings/osscomponents.h"
#include "app/presentation/settings/settingsview.h"
#include "support/eventloop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

using namespace corvane;

namespace {

// The root of the window: the settings page at the bottom of a stack, with the message bar drawn
// above it. A page requested through AppNavigator is pushed on that stack, so both taps in the
// pages and push() calls from a test end up here. The object name "stack" is what depth() looks
// for.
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
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: "qrc:/qt/qml/Corvane/qml/settings/SettingsPage.qml"
        focus: true
    }
    MessageBar {
        z: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
    Connections {
        target: AppNavigator
        function onPushRequested(page, properties) { stack.push(page, properties) }
    }
}
)";

// Searches depth first through the visual children and gives null when nothing matches. An item
// under a hidden parent counts as invisible, so a page covered by another in the stack is not
// found once the stack has hidden it. Tests use this to wait for a page or for the message bar to
// appear.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Holds everything the plain and the parameterised tests share. It does not derive from a
// GoogleTest class itself, because SettingsPage adds Test and SettingsLooks adds TestWithParam,
// and each may have only one such base.
class SettingsPageBase
{
protected:
    SettingsPageBase()
    {
        // The controls' style can only be set before the first page that uses them.
        static const bool styled = [] {
            // Runs once in the process, through the static's initialiser, however many fixtures
            // are made.
            AppTheme::applyToToolkit();
            return true;
        }();
        Q_UNUSED(styled);
        // The same object that the registry hands out as LocalDataSource, so a test reads back
        // what the page has stored and can store values before the page opens.
        repository = c.storage.local;
    }
    ~SettingsPageBase()
    {
        // The window goes first, so that no live page reacts to the theme and language being put
        // back. Both scopes are shared by the process and would otherwise carry over into the next
        // test.
        view.reset();
        AppearanceScope::instance().setTheme(AppThemeId::system);
        AppLanguageScope::instance().setCurrent(AppLanguage::system);
    }

    // Opens a fresh window on the settings page. Stored values, files, theme and language that the
    // page should open with must be set before the call. It may be called again within a test;
    // items found earlier belong to the old window and must be looked up anew.
    void load()
    {
        view = std::make_unique<QQuickView>();
        // The harness is loaded from a plain file, so the engine has to be told where in the
        // resources the Corvane module lies.
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(480, 820);
        file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/XXXXXX-settings.qml"));
        ASSERT_TRUE(file->open());
        file->write(harness);
        // The engine opens the file by its name, so bytes still in the write buffer would be
        // missing from what it reads.
        file->flush();
        view->setSource(QUrl::fromLocalFile(file->fileName()));
        QStringList errors;
        for (const QQmlError &e : view->errors())
            errors.append(e.toString());
        ASSERT_EQ(view->status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
        view->show();
        // Clicks and grabs need a window that is on screen, and key presses need it active as
        // well.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->requestActivate();
        ASSERT_TRUE(test::spinUntil([this] { return find("settingsPage") != nullptr; }));
        // A plain pointer to the object behind the page now shown; the next load() replaces it.
        settings = find("settingsPage")->property("view").value<SettingsView *>();
        ASSERT_NE(settings, nullptr);
        test::spinFor(100);
    }

    QQuickItem *find(const char *name) const { return findItem(view->contentItem(), QString::fromLatin1(name)); }
    // 1 is the settings page alone; opening the licence list makes it 2, and a licence from that
    // list 3.
    int depth() const { return find("stack")->property("depth").toInt(); }
    // Empty when nothing has the focus, so a comparison with a row's name fails instead of
    // crashing.
    QString focused() const
    {
        QQuickItem *item = view->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    // The point is in the item's own coordinates and is mapped to the window's here. The event
    // loop then runs for a moment so that handlers and bindings have caught up when the test
    // looks.
    void click(QQuickItem *item, QPointF at)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
        test::spinFor(80);
    }
    void clickCentre(const char *name)
    {
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name;
        click(item, QPointF(item->width() / 2, item->height() / 2));
    }
    // The key goes to the window, which passes it to whatever item has the focus, as with a real
    // keyboard.
    void key(Qt::Key k)
    {
        QTest::keyClick(view.get(), k);
        test::spinFor(60);
    }
    // The wait lets page transitions and switch animations end before the picture is taken. An
    // image of the same name is overwritten.
    void shot(const QString &name)
    {
        test::spinFor(450);
        const QString dir = QStringLiteral(CORVANE_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(view->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Declared first, so it is destroyed last: the window above it uses services whose factories
    // reach into this object.
    serverlisttest::Catalogue c;
    std::shared_ptr<LocalDataSource> repository;
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<QQuickView> view;
    SettingsView *settings = nullptr;
};

class SettingsPage : public SettingsPageBase, public ::testing::Test
{
};

TEST_F(SettingsPage, ATapOnTheRowsTextTogglesLikeATapOnTheSwitch)
{
    load();
    QQuickItem *row = find("ipv6Row");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(settings->ipv6Enabled());

    click(row, QPointF(90, 16)); // the title
    EXPECT_TRUE(settings->ipv6Enabled());
    // The message comes after the switch has turned, hence the wait. Counting the messages also
    // shows that one tap gives one message and not two.
    ASSERT_TRUE(test::spinUntil([&] { return c.messages.size() == 1; }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Configuration applied"));

    clickCentre("ipv6Switch");
    EXPECT_FALSE(settings->ipv6Enabled());
    ASSERT_TRUE(test::spinUntil([&] { return c.messages.size() == 2; }));
    EXPECT_FALSE(test::await(repository->getIpv6SupportStatus()));

    // From here on the same change asks for a restart instead of reporting that it was applied.
    c.connectVpn();
    click(row, QPointF(90, row->height() - 10)); // the subtitle
    EXPECT_TRUE(settings->ipv6Enabled());
    ASSERT_TRUE(test::spinUntil([&] { return c.messages.size() == 3; }));
    EXPECT_EQ(c.messages.last(), QStringLiteral("Restart the VPN to apply the configuration"));
    EXPECT_TRUE(test::await(repository->getIpv6SupportStatus()));
}

// A settings file that cannot be written (a folder has taken its name, which stops root too):
// the switch turns back and the message bar says the setting was not saved.
TEST_F(SettingsPage, ASwitchThatCannotBeStoredTurnsBackAndSaysSo)
{
    QFile::remove(c.storage.dir.filePath(QStringLiteral("prefs.ini")));
    ASSERT_TRUE(QDir(c.storage.dir.path()).mkdir(QStringLiteral("prefs.ini")));
    // The bar's text is compared below, so the language is fixed before the page opens.
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    load();
    QQuickItem *row = find("ipv6Row");
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->property("value").toBool());

    clickCentre("ipv6Switch");
    ASSERT_TRUE(test::spinUntil([&] { return find("messageBar") != nullptr; }));
    EXPECT_EQ(find("messageBar")->property("text").toString(), QStringLiteral("The setting could not be saved"));
    // Both sides must have turned back: the state behind the page and the value the row shows.
    EXPECT_FALSE(settings->ipv6Enabled());
    EXPECT_FALSE(row->property("value").toBool());
    EXPECT_TRUE(c.messages.filter(QStringLiteral("Configuration applied")).isEmpty());
    shot(QStringLiteral("settings-ipv6-not-saved"));
}

// A file that is missing or cannot be opened reads as empty text, so the checks on its contents
// fail rather than the read.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the switch shows when the page opens is what the autostart folder holds.
TEST_F(SettingsPage, TheStartAtLoginSwitchShowsWhatTheAutostartFolderHolds)
{
    struct Case
    {
        const char *what;
        QByteArray entry;
        bool on;
    };
    // An entry counts as on unless its own [Desktop Entry] group hides or disables it; the last
    // case has Hidden=true under another group and stays on. The Exec lines lack the full path the
    // program is registered with, so the path plays no part in the answer.
    const QList<Case> cases {
        { "no entry", {}, false },
        { "our entry", "[Desktop Entry]\nType=Application\nExec=corvane-vps --autostart\n", true },
        { "hidden by the desktop", "[Desktop Entry]\nType=Application\nExec=corvane-vps\nHidden=true\n", false },
        { "switched off by GNOME", "[Desktop Entry]\nExec=corvane-vps\nX-GNOME-Autostart-enabled=false\n", false },
        { "Hidden in another group only", "[Desktop Entry]\nExec=corvane-vps\n[Desktop Action x]\nHidden=true\n", true },
    };
    // Must match the folder and the id that Catalogue gives to XdgAutostart.
    const QString path = c.autostartConfigHome() + QStringLiteral("/autostart/com.corvane.vps.desktop");
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        // The cases share one folder, so the entry of the case before is cleared; an empty `entry`
        // stands for no file at all.
        QFile::remove(path);
        if (!one.entry.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Closed at the end of this block, which puts its contents on disk before load() reads
            // them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(one.entry);
        }
        load();
        QQuickItem *row = find("startAtLoginRow");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->property("value").toBool(), one.on);
    }
}

TEST_F(SettingsPage, TheStartAtLoginSwitchWritesAndRemovesTheAutostartEntry)
{
    const QString path = c.autostartConfigHome() + QStringLiteral("/autostart/com.corvane.vps.desktop");
    load();
    QQuickItem *row = find("startAtLoginRow");
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->property("value").toBool());

    clickCentre("startAtLoginSwitch");
    EXPECT_TRUE(row->property("value").toBool());
    const QString entry = readAll(path);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/corvane-vps --autostart\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n"))) << entry.toStdString();
    shot(QStringLiteral("settings-start-at-login-on"));

    // The keyboard: Tab from the first row, Space turns it off again.
    row->forceActiveFocus();
    key(Qt::Key_Space);
    EXPECT_FALSE(row->property("value").toBool());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Unlike the IPv6 switch, this one reports nothing when it succeeds, either on or off.
    EXPECT_TRUE(c.messages.isEmpty()) << c.messages.join(u'|').toStdString();
}

// A folder in the entry's place: the entry can be neither written nor removed.
TEST_F(SettingsPage, AStartAtLoginThatCannotBeWrittenTurnsBackAndSaysSo)
{
    const QString path = c.autostartConfigHome() + QStringLiteral("/autostart/com.corvane.vps.desktop");
    // Makes a folder at the full path, the .desktop name included. It does not count as an entry,
    // so the switch starts off.
    ASSERT_TRUE(QDir().mkpath(path));
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    load();
    QQuickItem *row = find("startAtLoginRow");
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->property("value").toBool());

    clickCentre("startAtLoginSwitch");
    ASSERT_TRUE(test::spinUntil([&] { return find("messageBar") != nullptr; }));
    EXPECT_EQ(find("messageBar")->property("text").toString(), QStringLiteral("The setting could not be saved"));
    EXPECT_FALSE(row->property("value").toBool());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(SettingsPage, TabReachesEveryRowSpaceTogglesEnterOpensEscapeGoesBack)
{
    load();
    ASSERT_EQ(focused(), QStringLiteral("ipv6Row"));
    QStringList reached { focused() };
    // Nine rows in all: the one focused on opening and eight more, one for each Tab.
    for (int i = 0; i < 8; ++i) {
        key(Qt::Key_Tab);
        reached.append(focused());
    }
    EXPECT_EQ(reached,
        (QStringList { "ipv6Row", "startAtLoginRow", "connectionLogsRow", "contributeRow", "supportRow", "communityRow",
            "privacyPolicyRow", "termsOfServiceRow", "licensesRow" }));
    // The last row was scrolled into sight.
    QQuickItem *last = find("licensesRow");
    // The row's lower edge in window coordinates; beyond 820 it would lie below the visible part.
    const QPointF bottom = last->mapToScene(QPointF(0, last->height()));
    EXPECT_LE(bottom.y(), view->height());

    for (int i = 0; i < 8; ++i)
        key(Qt::Key_Backtab);
    ASSERT_EQ(focused(), QStringLiteral("ipv6Row"));
    key(Qt::Key_Space);
    EXPECT_TRUE(settings->ipv6Enabled());
    key(Qt::Key_Space);
    EXPECT_FALSE(settings->ipv6Enabled());

    for (int i = 0; i < 8; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), QStringLiteral("licensesRow"));
    key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return find("licensesPage") != nullptr && depth() == 2; }));
    // The focus is checked only after the push transition has had time to end.
    test::spinFor(400);
    EXPECT_EQ(focused(), QStringLiteral("licenseRow0"));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("licenseRow1"));
    key(Qt::Key_Backtab);
    // The keypad's Enter here and Return above are different keys, and both must open a row. The
    // Backtab before it makes sure the first licence is the one opened.
    key(Qt::Key_Enter);
    ASSERT_TRUE(test::spinUntil([&] { return find("licenseDetailPage") != nullptr && depth() == 3; }));
    test::spinFor(400);
    // The length of the first component's whole text, so a cut text fails. It has to be changed
    // here and in the copying test whenever that text changes.
    EXPECT_EQ(find("licenseText")->property("text").toString().size(), 16726);
    // Each Escape removes one page, and the focus returns to the row that opened it.
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 2; }));
    test::spinFor(400);
    EXPECT_EQ(focused(), QStringLiteral("licenseRow0")) << "back where the reader left";
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 1; }));
    test::spinFor(400);
    EXPECT_EQ(focused(), QStringLiteral("licensesRow"));
    // The groups show their rows again once the pages above are gone.
    for (const char *name : { "ipv6Row", "connectionLogsRow", "communityRow", "licensesRow" })
        EXPECT_NE(find(name), nullptr) << name;
}

TEST_F(SettingsPage, TheLicenceTextCanBeSelectedAndCopied)
{
    load();
    clickCentre("licensesRow");
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 2; }));
    test::spinFor(400);
    clickCentre("licenseRow0");
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 3; }));
    test::spinFor(400);
    QQuickItem *text = find("licenseText");
    ASSERT_NE(text, nullptr);
    // Called by name, as the test knows the text only as a QQuickItem. The selection must then be
    // as long as the whole text, while the text stays read-only.
    QMetaObject::invokeMethod(text, "selectAll");
    EXPECT_EQ(text->property("selectedText").toString().size(), 16726);
    EXPECT_TRUE(text->property("readOnly").toBool());
}

TEST_F(SettingsPage, EveryComponentsPageShowsItsWholeNoticeAndGoesBackWithEscape)
{
    load();
    const QList<OssComponent> &all = OpenSourceLicenses::all();
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Pushed straight from the navigator without the licence list, so the depth here is 2 and
        // not 3.
        c.navigator->push(QUrl(QStringLiteral("qrc:/qt/qml/Corvane/qml/settings/LicenseDetailPage.qml")),
            { { QStringLiteral("componentIndex"), int(i) } });
        ASSERT_TRUE(test::spinUntil([&] { return depth() == 2 && find("licenseText") != nullptr; }));
        test::spinFor(300);
        EXPECT_EQ(find("licenseText")->property("text").toString(), all[i].licenseText) << all[i].name.toStdString();
        // Tables and indented blocks of the notices line up only in a monospace font.
        EXPECT_TRUE(QFontInfo(find("licenseText")->property("font").value<QFont>()).fixedPitch())
            << QFontInfo(find("licenseText")->property("font").value<QFont>()).family().toStdString();
        EXPECT_EQ(find("repoLink")->property("text").toString(), all[i].repository);
        if (all[i].name == QLatin1String("Qt"))
            shot(QStringLiteral("settings-license-qt"));
        key(Qt::Key_Escape);
        // The old page must be off the stack before the next push, or the wait for depth 2 could
        // be met by the page just closed.
        ASSERT_TRUE(test::spinUntil([&] { return depth() == 1; }));
    }
}

struct Look
{
    AppThemeId theme;
    const char *themeName;
    AppLanguage language;
    const char *languageName;
};

// GoogleTest finds this by argument type and prints a parameter as, for example, "ru aurora"
// instead of its raw bytes.
void PrintTo(const Look &look, std::ostream *os)
{
    *os << look.languageName << ' ' << look.themeName;
}

class SettingsLooks : public SettingsPageBase, public ::testing::TestWithParam<Look>
{
};

TEST_P(SettingsLooks, SettingsLicencesAndALicence)
{
    const Look look = GetParam();
    // Set before load(), so the page is built in this look; the fixture's destructor puts both
    // back.
    AppearanceScope::instance().setTheme(look.theme);
    AppLanguageScope::instance().setCurrent(look.language);
    test::await(repository->setIpv6SupportStatus(true));
    load();
    // The stored value reaches the page after it has opened. Without the wait the first picture
    // could show the switch still off.
    ASSERT_TRUE(test::spinUntil([&] { return settings->ipv6Enabled(); }));
    // For Russian and aurora this is "-ru-aurora", so the first picture is
    // settings-page-ru-aurora.png and no look overwrites another.
    const QString suffix
        = QStringLiteral("-%1-%2").arg(QLatin1String(look.languageName), QLatin1String(look.themeName));
    shot(QStringLiteral("settings-page") + suffix);
    QQuickItem *label = find("appVersionLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->property("text").toString().contains(u'\n'));

    clickCentre("licensesRow");
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 2; }));
    shot(QStringLiteral("settings-licenses") + suffix);
    clickCentre("licenseRow0");
    ASSERT_TRUE(test::spinUntil([&] { return depth() == 3; }));
    shot(QStringLiteral("settings-license-xray") + suffix);
}

// Three palettes in two languages give six runs of three pictures each, 18 files in all.
INSTANTIATE_TEST_SUITE_P(Looks, SettingsLooks,
    ::testing::Values(Look { AppThemeId::system, "system", AppLanguage::english, "en" },
        Look { AppThemeId::system, "system", AppLanguage::russian, "ru" },
        Look { AppThemeId::aurora, "aurora", AppLanguage::english, "en" },
        Look { AppThemeId::aurora, "aurora", AppLanguage::russian, "ru" },
        Look { AppThemeId::terra, "terra", AppLanguage::english, "en" },
        Look { AppThemeId::terra, "terra", AppLanguage::russian, "ru" }));

} // namespace
