// The screens' view of keys and traffic: the QML singletons reach the registry's
// instances and follow their state.

#include "keystestsupport.h"
#include "support/eventloop.h"

#include "base/serviceregistry.h"
#include "app/presentation/serverpingcubit.h"
#include "app/presentation/views/trafficview.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;
using namespace keystest;

namespace {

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
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 7; }); });
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(screen, QUrl(QStringLiteral("qrc:/keys-test/KeysAccessTest.qml")));
        object.reset(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }

    QVariant read(const char *name) const { return object->property(name); }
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

    QQmlEngine engine;
    std::unique_ptr<QObject> object;
};

} // namespace

TEST_F(QmlAccess, TrafficFollowsTheRegistryCubit)
{
    ASSERT_TRUE(object);
    EXPECT_EQ(read("quotaKind").toInt(), int(TrafficView::QuotaKind::Unknown));
    storeRecord(StoredSubscription({ serverLink }, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
        SubscriptionSource::subscription, address(QStringLiteral("sub")), 4 * TrafficQuota::bytesPerGiB,
        TrafficQuota::bytesPerGiB, {}));

    call("loadTraffic");
    ASSERT_TRUE(
        test::spinUntil([this] { return read("quotaKind").toInt() == int(TrafficView::QuotaKind::Limited); }));
    EXPECT_EQ(read("remaining"), QStringLiteral("3.00 GiB"));
    EXPECT_DOUBLE_EQ(read("usedFraction").toDouble(), 0.25);
}

TEST_F(QmlAccess, KeyEntryAppliesAndReportsLater)
{
    ASSERT_TRUE(object);
    call("applyKey", serverLink);
    EXPECT_TRUE(read("busy").toBool());
    ASSERT_TRUE(test::spinUntil([this] { return !read("outcome").isNull(); }));
    EXPECT_EQ(read("outcome").toList(), (QVariantList { true, QStringLiteral("Server added") }));
    EXPECT_FALSE(read("busy").toBool());
    EXPECT_EQ(storedServers(), QStringList { serverLink });
}

TEST_F(QmlAccess, ImportingIsTheRegistryServicesFlag)
{
    ASSERT_TRUE(object);
    answer(QStringLiteral("sub"), { 503, {}, 200 });
    QCoro::Task<SubscriptionFetchResult> running = importer->importSubscription(address(QStringLiteral("sub")));
    EXPECT_TRUE(read("importing").toBool());
    test::await(std::move(running));
    EXPECT_FALSE(read("importing").toBool());
}
