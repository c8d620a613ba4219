// The routing choices: read once, shown at once on a toggle, stored in the order chosen.

#include "hometestsupport.h"

#include "app/core/serviceregistry.h"
#include "app/data/vpnrepository.h"
#include "app/presentation/home/routingchipsmodel.h"
#include "support/eventloop.h"

#include <QSignalSpy>

using namespace corvane;

namespace {

class Routing : public ::testing::Test
{
protected:
    std::shared_ptr<VpnRepository> repository() const { return std::make_shared<VpnRepository>(storage.local); }
    QStringList stored() const { return test::await(VpnRepository(storage.reopen()).getRoutingCategories()); }
    void store(const QStringList &list) { test::await(repository()->setRoutingCategories(list)); }

    hometest::Storage storage;
};

TEST_F(Routing, NothingStoredShowsTheDefaultChoice)
{
    RoutingChipsModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("russian"), QStringLiteral("banks") }));
    EXPECT_TRUE(model.isSelected(QStringLiteral("banks")));
    EXPECT_FALSE(model.isSelected(QStringLiteral("ads")));
}

TEST_F(Routing, ANewChoiceGoesLastAndIsStored)
{
    store({ QStringLiteral("banks") });
    RoutingChipsModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));

    QSignalSpy changed(&model, &RoutingChipsModel::selectedChanged);
    model.toggle(QStringLiteral("adult"));
    // Shown before it is stored.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("banks"), QStringLiteral("adult") }));
    model.toggle(QStringLiteral("ads"));
    const QStringList expected { QStringLiteral("banks"), QStringLiteral("adult"), QStringLiteral("ads") };
    ASSERT_TRUE(test::spinUntil([&] { return stored() == expected; })) << stored().join(u',').toStdString();
}

TEST_F(Routing, TogglingTwiceRestoresTheEarlierSet)
{
    store({ QStringLiteral("russian"), QStringLiteral("banks") });
    RoutingChipsModel model(repository());
    ASSERT_TRUE(test::spinUntil([&] { return model.loaded(); }));
    model.toggle(QStringLiteral("russian"));
    EXPECT_EQ(model.selected(), QStringList { QStringLiteral("banks") });
    model.toggle(QStringLiteral("russian"));
    EXPECT_EQ(model.selected(), (QStringList { QStringLiteral("banks"), QStringLiteral("russian") }));
    model.toggle(QStringLiteral("russian"));
    ASSERT_TRUE(test::spinUntil([&] { return stored() == QStringList { QStringLiteral("banks") }; }));
}

TEST_F(Routing, TheSectionTogglesAChipOnATap)
{
    services().resetForTests();
    services().registerLazySingleton<VpnRepository>([this] { return repository(); });

    hometest::Scene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Corvane\nRoutingChipsSection { width: 440 }\n"), nullptr);
    QQuickItem *banks = scene.find("routingChip_banks");
    QQuickItem *ads = scene.find("routingChip_ads");
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(ads, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return banks->property("selected").toBool(); }));
    EXPECT_FALSE(ads->property("selected").toBool());

    scene.click(ads);
    EXPECT_TRUE(ads->property("selected").toBool());
    scene.click(banks);
    EXPECT_FALSE(banks->property("selected").toBool());
    const QStringList expected { QStringLiteral("russian"), QStringLiteral("ads") };
    EXPECT_TRUE(test::spinUntil([&] { return stored() == expected; })) << stored().join(u',').toStdString();
    services().resetForTests();
}

} // namespace
