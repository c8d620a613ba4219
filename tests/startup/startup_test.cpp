/*
 * Starts the program's library in a real window and checks that the first frame appears even when
 * the stored preferences are slow or the service registration fails. The fixture gives each test a
 * temporary home directory, an emptied registry and log, and an in-memory credential store. The
 * tests then follow the start mostly through the log buffer, looking messages up by text and
 * comparing their positions. Registry, log and default stores are process-wide, so they are reset
 * around each test.
 */
#include "app/services/appearance/appearanceservice.h"
#include "app/text/applanguagescope.h"
#include "app/services/language/applanguageservice.h"
#include "base/serviceregistry.h"
#include "app/startup/startup.h"
#include "app/startup/viewcontroller.h"
#include "app/data/credentialstore.h"
#include "support/delayedkeyvaluestore.h"
#include "app/data/localdatasource.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/services/logging/applogbuffer.h"
#include "app/services/navigation/appnavigator.h"
#include "support/eventloop.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set first, so that whatever looks up the home directory later in the test lands in the
        // temporary one.
        qputenv("HOME", home.path().toLocal8Bit());
        services().resetForTests();
        AppLogBuffer::instance().resetForTests();
        CredentialStore::setDefaultForTests(std::make_shared<MemoryCredentialStore>());
    }
    void TearDown() override
    {
        // The stores installed for the test are dropped here; the window and its controller go
        // later, with the fixture object.
        KeyValueStore::setDefaultForTests(nullptr);
        CredentialStore::setDefaultForTests(nullptr);
        services().resetForTests();
    }

    // Starts the library in a window the way the host does and waits for the first frame.
    bool startAndWaitForFirstFrame()
    {
        controller = std::make_unique<ViewController>(&view);
        // Connected before run() and show(), so the signal cannot be missed.
        QObject::connect(controller.get(), &ViewController::firstFrameDrawn, [this] { framed = true; });
        controller->run();
        view.show();
        return test::spinUntil([this] { return framed; });
    }

    // Entries logged with an error carry " — " and its text after the message.
    int indexOf(const QString &message) const
    {
        const auto entries = AppLogBuffer::instance().snapshot();
        // Returns the first match, or -1 when there is none. The separator is part of the prefix,
        // so searching for "app start" does not match a longer message such as "app starting".
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries[i].message == message || entries[i].message.startsWith(message + QStringLiteral(" — ")))
                return static_cast<int>(i);
        return -1;
    }

    QTemporaryDir home;
    QQuickView view;
    // Declared after `view`, so it is destroyed first and never outlives the window it was given.
    std::unique_ptr<ViewController> controller;
    bool framed = false;
};

} // namespace

TEST_F(StartupTest, SlowPreferencesDoNotHoldBackTheFirstFrameAndApplyLater)
{
    // The value is written straight to the inner store, without delay; only the start-up code goes
    // through the wrapper that waits 2000 ms.
    auto file = std::make_shared<SettingsKeyValueStore>(home.filePath(QStringLiteral("prefs.ini")));
    test::await(file->setString(QString::fromLatin1(LocalDataSource::kAppLanguage), QStringLiteral("ru")));
    KeyValueStore::setDefaultForTests(std::make_shared<DelayedKeyValueStore>(file, 2000ms));
    // The test proves nothing if Russian is already in effect, so this is checked first.
    ASSERT_NE(AppLanguageScope::instance().current(), AppLanguage::russian);

    ASSERT_TRUE(startAndWaitForFirstFrame());
    EXPECT_GE(indexOf(QStringLiteral("Prefs preload timed out; falling back to defaults")), 0);
    EXPECT_NE(AppLanguageScope::instance().current(), AppLanguage::russian) << "the window came before the store answered";
    ASSERT_NE(view.rootObject(), nullptr);

    ASSERT_TRUE(test::spinUntil([] { return AppLanguageScope::instance().current() == AppLanguage::russian; }))
        << "the stored language takes effect when the slow load finishes";

    // The "app start" divider comes after what start-up logged, followed by the launch line.
    ASSERT_TRUE(test::spinUntil([this] { return indexOf(QStringLiteral("app start")) >= 0; }));
    EXPECT_GT(indexOf(QStringLiteral("app start")), indexOf(QStringLiteral("Initializing dependencies")));
}

// The failed registration and the failed preload are each logged and start-up goes on; the window
// must still get its root object.
TEST_F(StartupTest, ABrokenRegistryStillShowsTheRootScreen)
{
    // A registration that initializeDi will try again makes it fail early.
    services().registerLazySingleton<LocalDataSource>([] { return std::make_shared<LocalDataSource>(); });

    ASSERT_TRUE(startAndWaitForFirstFrame());
    EXPECT_NE(view.rootObject(), nullptr);
    EXPECT_GE(indexOf(QStringLiteral("initializeDi failed; proceeding to runApp anyway")), 0);
    EXPECT_GE(indexOf(QStringLiteral("Prefs preload failed; falling back to defaults")), 0);
    // After the first frame the cold start finds its services missing.
    EXPECT_TRUE(test::spinUntil(
        [this] { return indexOf(QStringLiteral("Post-frame service cold-start failed")) >= 0; }));
}

// The second call must throw for an already registered service, yet leave the navigator from the
// first call in place as the same object.
TEST_F(StartupTest, OnlyTheNavigatorToleratesASecondRegistration)
{
    initializeDi();
    const auto navigator = services().get<AppNavigator>();
    EXPECT_THROW(initializeDi(), RegistryError);
    EXPECT_EQ(services().get<AppNavigator>(), navigator);
}
