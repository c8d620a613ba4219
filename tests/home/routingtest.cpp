// The routing choices: read once, shown at once on a toggle, stored in the order chosen.

#include "hometestsupport.h"

#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/data/localdatasource.h"
#include "app/presentation/home/routingcategoriesmodel.h"
#include "support/eventloop.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace corvane;

namespace {

// Each test gets its own storage. The models under test write through `repository()`, while checks
// of the saved choice read through `storage.reopen()`, so they don't depend on what the model
// holds in memory.
class Routing : public ::testing::Test
{
protected:
    std::shared_ptr<LocalDataSource> repository() const { return storage.local; }
    QStringList stored() const { return test::await(storage.reopen()->getRoutingCategories()); }
    // Waits for the write to finish. The model reads the choice once, so a test must call this
    // before it creates the model.
    void store(const QStringList &list) { test::await(repository()->setRoutingCategories(list)); }

    hometest::Storage storage;
};

// The tap test at the end starts from this same default, with `russian` before `banks`.
TEST_F(Routing, NothingStoredShowsTheDefaultChoice)
{
    RoutingCategoriesModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("russian"), QStringLiteral("banks") }));
    EXPECT_TRUE(model.isSelected(QStringLiteral("banks")));
    EXPECT_FALSE(model.isSelected(QStringLiteral("ads")));
}

TEST_F(Routing, ANewChoiceGoesLastAndIsStored)
{
    store({ QStringLiteral("banks") });
    RoutingCategoriesModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));

    // Attached only after the load, so the count covers the toggle alone.
    QSignalSpy changed(&model, &RoutingCategoriesModel::selectedChanged);
    model.toggle(QStringLiteral("adult"));
    // Shown before it is stored.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("banks"), QStringLiteral("adult") }));
    // Toggled without waiting for the first write: the stored list must still end up with both
    // additions in order, [banks, adult, ads].
    model.toggle(QStringLiteral("ads"));
    const QStringList expected { QStringLiteral("banks"), QStringLiteral("adult"), QStringLiteral("ads") };
    ASSERT_TRUE(test::spinUntil([&] { return stored() == expected; })) << stored().join(u',').toStdString();
}

TEST_F(Routing, TogglingTwiceRestoresTheEarlierSet)
{
    store({ QStringLiteral("russian"), QStringLiteral("banks") });
    RoutingCategoriesModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));
    // Switching a category off and on again moves it to the end: [russian, banks] becomes [banks],
    // then [banks, russian]. The set is restored, the order is not.
    model.toggle(QStringLiteral("russian"));
    EXPECT_EQ(model.selected(), QStringList { QStringLiteral("banks") });
    model.toggle(QStringLiteral("russian"));
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("banks"), QStringLiteral("russian") }));
    model.toggle(QStringLiteral("russian"));
    ASSERT_TRUE(test::spinUntil([&] { return stored() == QStringList { QStringLiteral("banks") }; }));
}

TEST_F(Routing, UnavailableCategoriesShowNothingChosenAndKeepTheStoredChoice)
{
    store({ QStringLiteral("banks") });
    RoutingCategoriesModel model(repository(), false);
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));
    EXPECT_FALSE(model.available());
    // Looks the role number up by its name, the one QML uses, so the test needs no role enum.
    const int selectedRole = model.roleNames().key("selected");
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_FALSE(model.index(row).data(selectedRole).toBool()) << row;

    model.toggle(QStringLiteral("ads"));
    // A write that must not happen gives no condition to wait for, so a fixed 200 ms leaves time
    // for a wrong one to land.
    test::spinFor(200);
    EXPECT_EQ(stored(), QStringList { QStringLiteral("banks") });
}

TEST_F(Routing, RowsAreTheCategoriesAndATogglePaintsOnlyItsRow)
{
    store({ QStringLiteral("banks") });
    RoutingCategoriesModel model(repository());
    // Checks the model's signals and indexes from before the load to the end of the test, and
    // aborts on the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));

    auto role = [&](const QByteArray &name) { return model.roleNames().key(name); };
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row).data(role("categoryId")).toString());
    // Rows keep this fixed order whatever is chosen; only `selected()` follows the order of
    // choice. `banks` is therefore row 2 and `adult` row 3.
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("ads"), QStringLiteral("russian"), QStringLiteral("banks"),
            QStringLiteral("adult") }));
    EXPECT_TRUE(model.index(2).data(role("selected")).toBool());
    EXPECT_FALSE(model.index(0).data(role("selected")).toBool());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.toggle(QStringLiteral("adult"));
    ASSERT_EQ(changed.count(), 1);
    // Arguments 0 and 1 are the top left and bottom right of the changed range; both at row 3
    // means no other row is repainted.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 3);
    EXPECT_TRUE(model.index(3).data(role("selected")).toBool());
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(Routing, LabelsFollowTheLanguageWithoutAReset)
{
    RoutingCategoriesModel model(repository());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int label = model.roleNames().key("label");
    // The language scope is shared by the whole process, so the starting language is set here
    // rather than assumed.
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    EXPECT_EQ(model.index(0).data(label).toString(), QStringLiteral("Ads"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    EXPECT_EQ(model.index(0).data(label).toString(), QStringLiteral("Реклама"));
    ASSERT_EQ(changed.count(), 1);
    // Argument 2 lists the changed roles: only the label, so the selection isn't announced as
    // changed.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int> { label });
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}

TEST_F(Routing, TheSectionTogglesAChipOnATap)
{
    services().resetForTests();
    // Must come before the scene loads, since the section is given no data source directly.
    services().registerLazySingleton<LocalDataSource>([this] { return repository(); });

    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\nRoutingChipsSection { width: 440 }\n"), nullptr);
    QQuickItem *banks = scene.find("routingChip_banks");
    QQuickItem *ads = scene.find("routingChip_ads");
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(ads, nullptr);
    // Nothing is stored, so `banks` turning on shows that the default has arrived. Only then does
    // an unselected `ads` mean "not chosen" rather than "not loaded yet".
    ASSERT_TRUE(test::spinUntil([&] { return banks->property("selected").toBool(); }));
    EXPECT_FALSE(ads->property("selected").toBool());

    scene.click(ads);
    EXPECT_TRUE(ads->property("selected").toBool());
    scene.click(banks);
    EXPECT_FALSE(banks->property("selected").toBool());
    // From the default [russian, banks], the tap on `ads` gives [russian, banks, ads] and the tap
    // on `banks` leaves [russian, ads].
    const QStringList expected { QStringLiteral("russian"), QStringLiteral("ads") };
    EXPECT_TRUE(test::spinUntil([&] { return stored() == expected; })) << stored().join(u',').toStdString();
    // The registered factory captures this fixture, so it must not stay in the registry after the
    // test ends.
    services().resetForTests();
}

} // namespace
