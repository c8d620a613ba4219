/*
 * Pins down how the service registry hands out objects: a given instance, one built lazily, or a
 * new one per lookup. The registry is a single object for the process, so the fixture empties it
 * before and after each test, and a static counter shows when construction happens.
 */
#include "base/serviceregistry.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Counter
{
    // Reset in SetUp, since it would otherwise carry over from the previous test.
    static inline int made = 0;
    Counter() { ++made; }
};
struct Other
{
};

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counter::made = 0;
        registry.resetForTests();
    }
    void TearDown() override { registry.resetForTests(); }
    ServiceRegistry &registry = ServiceRegistry::instance();
};

} // namespace

TEST_F(RegistryTest, SingletonIsTheInstanceHandedOver)
{
    auto given = std::make_shared<Counter>();
    registry.registerSingleton<Counter>(given);
    EXPECT_EQ(registry.get<Counter>(), given);
    EXPECT_EQ(registry.get<Counter>(), given);
}

TEST_F(RegistryTest, LazySingletonIsBuiltOnFirstLookupOnly)
{
    registry.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
    EXPECT_EQ(Counter::made, 0);
    auto first = registry.get<Counter>();
    auto second = registry.get<Counter>();
    EXPECT_EQ(Counter::made, 1);
    EXPECT_EQ(first, second);
}

TEST_F(RegistryTest, LazySingletonMayLookUpInputsRegisteredAfterIt)
{
    registry.registerLazySingleton<Counter>([this] {
        // Runs while the outer lookup of Counter is still in progress, so the registry has to
        // tolerate a nested lookup.
        registry.get<Other>();
        return std::make_shared<Counter>();
    });
    registry.registerLazySingleton<Other>([] { return std::make_shared<Other>(); });
    EXPECT_NO_THROW(registry.get<Counter>());
}

TEST_F(RegistryTest, FactoryBuildsOnEveryLookup)
{
    registry.registerFactory<Counter>([] { return std::make_shared<Counter>(); });
    auto first = registry.get<Counter>();
    auto second = registry.get<Counter>();
    // Both pointers are still held, so equal addresses could only mean a shared object.
    EXPECT_NE(first, second);
    EXPECT_EQ(Counter::made, 2);
}

TEST_F(RegistryTest, MissingAndDuplicateRegistrationsFail)
{
    EXPECT_FALSE(registry.isRegistered<Counter>());
    EXPECT_THROW(registry.get<Counter>(), RegistryError);
    registry.registerSingleton<Counter>(std::make_shared<Counter>());
    EXPECT_TRUE(registry.isRegistered<Counter>());
    EXPECT_FALSE(registry.isRegistered<Other>());
    // The first registration was of another kind; a type can be registered once, whichever method
    // is used.
    EXPECT_THROW(registry.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); }), RegistryError);
    try {
        registry.get<Other>();
        FAIL() << "lookup of an unregistered type must fail";
    } catch (const RegistryError &e) {
        // A substring is enough, so a qualified or mangled type name passes too.
        EXPECT_NE(std::string(e.what()).find("Other"), std::string::npos) << e.what();
    }
}
