// The screens' view of keys and traffic: the QML singletons reach the registry's
// instances and follow their state.

#include "keystestsupport.h"
#include "support/eventloop.h"

#include "base/serviceregistry.h"
#include "app/presentation/serverpingcubit.h"
#include "app/presentation/views/trafficview.h"
#include "app/services/navigation/appnavigator.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace keystest;

namespace {

// Loads inline QML documents into a real QQmlEngine and checks that the Corvane singletons show
// and drive the objects held on the C++ side. The fixture creates the screen below once per test,
// reads its bound properties by name and calls its functions through the meta-object system. Work
// started from QML finishes later on the event loop, so those tests spin until a bound property
// changes. The last test builds an engine of its own, because it checks what happens to the
// navigator when the engine is destroyed.
const QByteArray screen = R"(
import QtQml
import Corvane

QtObject {
    readonly property int quotaKind: Traffic.quotaKind
    readonly property string remaining: Traffic.remainingLabel
    readonly property real usedFraction: Traffic.usedFraction
    readonly property bool importing: SubscriptionImport.isImporting
    readonly property bool busy: KeyEntry.busy
    property var outcome: null

    property Connections keyResults: Connections {
        target: KeyEntry
        function onApplied(success, message) { outcome = [success, message] }
    }

    function loadTraffic() { Traffic.load() }
    function applyKey(text) { KeyEntry.apply(text) }
}
)";

const QString serverLink = vless(QStringLiteral("a.example"));

class QmlAccess : public Catalogue
{
protected:
    QmlAccess()
    {
        // Registered before the screen is created, since evaluating its bindings may already reach
        // into the registry. The function handed to the cubit ignores its argument and returns 7
        // without suspending.
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 7; }); });
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The text comes from memory; the URL serves as its base for relative paths and as its
        // name in error messages.
        component.setData(screen, QUrl(QStringLiteral("qrc:/keys-test/KeysAccessTest.qml")));
        object.reset(component.create());
        // A fatal assertion cannot be used in a constructor, so a failed load is reported here and
        // the tests repeat ASSERT_TRUE(object) before they touch the object.
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }

    // An unknown property name gives an invalid QVariant, which toInt() and toBool() turn into 0
    // and false. A name here must therefore match the screen's spelling exactly.
    QVariant read(const char *name) const { return object->property(name); }
    // QML functions with untyped parameters take and return QVariant, so both sides are passed as
    // that type. An invalid argument stands for none and selects the call without parameters.
    QVariant call(const char *function, const QVariant &argument = {})
    {
        QVariant result;
        if (argument.isValid())
            QMetaObject::invokeMethod(
                object.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    // Declared before the object so that it is destroyed after it: members go in reverse order,
    // and the object must not outlive its engine.
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
};

} // namespace

TEST_F(QmlAccess, TrafficFollowsTheRegistryCubit)
{
    ASSERT_TRUE(object);
    EXPECT_EQ(read("quotaKind").toInt(), int(TrafficView::QuotaKind::Unknown));
    // Stored after the check for Unknown, so the test sees the binding change and not a start
    // value.
    storeRecord(StoredSubscription({ serverLink }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::subscription, address(QStringLiteral("sub")), 4 * TrafficQuota::bytesPerGiB,
        TrafficQuota::bytesPerGiB, {}));

    call("loadTraffic");
    // The load finishes on the event loop. The label and the fraction are read right after this
    // wait, so they must be current as soon as the kind is.
    ASSERT_TRUE(
        test::spinUntil([this] { return read("quotaKind").toInt() == int(TrafficView::QuotaKind::Limited); }));
    // 1 GiB of 4 is used: 4 - 1 = 3 remain, and 1 / 4 = 0.25.
    EXPECT_EQ(read("remaining"), QStringLiteral("3.00 GiB"));
    EXPECT_DOUBLE_EQ(read("usedFraction").toDouble(), 0.25);
}

TEST_F(QmlAccess, KeyEntryAppliesAndReportsLater)
{
    ASSERT_TRUE(object);
    call("applyKey", serverLink);
    // Read before the event loop has run again, so the flag must already be set when apply()
    // returns.
    EXPECT_TRUE(read("busy").toBool());
    // The outcome starts as null and is filled by the onApplied handler, so a value here means
    // that the signal has reached QML.
    ASSERT_TRUE(test::spinUntil([this] { return !read("outcome").isNull(); }));
    EXPECT_EQ(read("outcome").toList(), (QVariantList { true, QStringLiteral("Server added") }));
    EXPECT_FALSE(read("busy").toBool());
    EXPECT_EQ(storedServers(), QStringList { serverLink });
}

TEST_F(QmlAccess, ImportingIsTheRegistryServicesFlag)
{
    ASSERT_TRUE(object);
    // Status, body and delay in milliseconds: the delay keeps the import running while the flag is
    // read, and the 503 shows that the flag also falls after a failure.
    answer(QStringLiteral("sub"), { 503, {}, 200 });
    // Started from C++ and not through QML, so the screen can see the flag only if its singleton
    // follows this same importer. A QCoro task runs at once up to its first suspension.
    QCoro::Task<SubscriptionFetchResult> running = importer->importSubscription(address(QStringLiteral("sub")));
    EXPECT_TRUE(read("importing").toBool());
    test::await(std::move(running));
    EXPECT_FALSE(read("importing").toBool());
}

// QML holds the registry's navigator itself: its calls reach it and its signals reach QML. The
// engine keeps it as long as the engine lives, whatever the registry does, and never deletes it.
TEST(NavigatorAccess, QmlHoldsTheRegistrysNavigatorWithoutOwningIt)
{
    services().resetForTests();
    auto navigator = std::make_shared<AppNavigator>();
    services().registerSingleton<AppNavigator>(navigator);
    // Watches the navigator's lifetime without prolonging it.
    const std::weak_ptr<AppNavigator> held = navigator;
    QStringList messages;
    QObject::connect(navigator.get(), &AppNavigator::messageRequested, [&](const QString &text) { messages.append(text); });
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Component.onCompleted runs inside create(), so its effects on the navigator can be
        // checked without spinning the event loop.
        component.setData(R"(
import QtQml
import Corvane

QtObject {
    property int pushes: 0
    property Connections requests: Connections {
        target: AppNavigator
        function onPushRequested(page, properties) { pushes += 1 }
    }
    Component.onCompleted: {
        AppNavigator.attached = true
        AppNavigator.showMessage("hello")
    }
}
)",
            QUrl(QStringLiteral("qrc:/keys-test/NavigatorAccessTest.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_TRUE(navigator->attached());
        EXPECT_EQ(messages, QStringList { QStringLiteral("hello") });
        // The opposite direction: C++ emits and the QML handler counts. Both live in one thread,
        // so the handler has run by the time push() returns.
        navigator->push(QUrl(QStringLiteral("qrc:/somewhere.qml")));
        EXPECT_EQ(object->property("pushes").toInt(), 1);

        // With the registry's and the test's own references gone, what still keeps the navigator
        // alive is the engine. Leaving the block destroys the engine and so the last reference.
        services().resetForTests();
        navigator.reset();
        EXPECT_FALSE(held.expired()) << "the engine still uses it";
    }
    EXPECT_TRUE(held.expired()) << "the engine let go of it";
}
