// What LinuxRouting refuses before anything reaches the kernel, and how it writes what callers
// give it. Needs no privileges.
#include "netns/printing.h"
#include "privileged/linuxrouting.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Baseline that the tests alter. The address test below replaces only the servers and expects a
// ruleset, so the port, mark and uid here have to stay acceptable. In the refusal test each row
// spoils one thing, which ties the refusal to that change.
RoutingPlan validPlan()
{
    RoutingPlan plan;
    plan.serverAddresses = {QHostAddress(QStringLiteral("198.51.100.1"))};
    plan.tproxyPort = 12345;
    plan.coreMark = 0x1c1;
    plan.coreUid = 65534;
    return plan;
}

struct BadPlan
{
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they
    // change is the plan they are handed.
    void (*spoil)(RoutingPlan &);
    // Searched for inside the error text, case included. A fragment is enough, so messages can be
    // reworded as long as it remains.
    const char *reason;
};

} // namespace

TEST(RoutingPlan, RefusesPlansThatWouldLoopLeakOrInjectText)
{
    // QHostAddress turns text it cannot parse into a null address, so the row with nft syntax and
    // the empty row both reach LinuxRouting as null and share one reason. uid_t(-1) has its own
    // row because the setuid family reads it as "leave unchanged", which would keep the caller's
    // uid.
    const BadPlan cases[] = {
        {"no port", [](RoutingPlan &p) { p.tproxyPort = 0; }, "port"},
        {"core mark is the routing mark", [](RoutingPlan &p) { p.coreMark = LinuxRouting::routingMark; }, "mark"},
        {"core mark zero", [](RoutingPlan &p) { p.coreMark = 0; }, "mark"},
        {"core as root", [](RoutingPlan &p) { p.coreUid = 0; }, "root"},
        {"core uid -1", [](RoutingPlan &p) { p.coreUid = uid_t(-1); }, "root"},
        {"text in an address", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QStringLiteral("1.2.3.4 } ; flush ruleset"))}; }, "not an IP"},
        {"empty address", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress()}; }, "not an IP"},
        {"any IPv4", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QHostAddress::AnyIPv4)}; }, "not a server"},
        {"any IPv6", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QHostAddress::AnyIPv6)}; }, "not a server"},
        {"dual-stack any", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QHostAddress::Any)}; }, "not"},
        {"broadcast", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QHostAddress::Broadcast)}; }, "not a server"},
        {"multicast IPv6", [](RoutingPlan &p) { p.serverAddresses = {QHostAddress(QStringLiteral("ff02::1"))}; }, "not a server"},
        {"too many", [](RoutingPlan &p) {
             p.serverAddresses.clear();
             for (int i = 0; i <= LinuxRouting::maxServerAddresses; ++i)
                 p.serverAddresses << QHostAddress(quint32(0xc6336400u + i + 1));
         }, "too many"},
    };
    for (const BadPlan &c : cases) {
        RoutingPlan plan = validPlan();
        c.spoil(plan);
        QString error;
        EXPECT_TRUE(LinuxRouting::rulesetFor(plan, &error).isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();

        // The same plan goes through apply() as well, so the refusal has to hold on both ways in
        // and leave the object unapplied with an error to show.
        LinuxRouting routing; // refused before any privileged step, so this runs unprivileged
        EXPECT_FALSE(routing.apply(plan)) << c.name;
        EXPECT_FALSE(routing.isApplied()) << c.name;
        EXPECT_FALSE(routing.lastError().isEmpty()) << c.name;
    }
}

TEST(RoutingPlan, ServerAddressesAreWrittenInTheirPlainForm)
{
    RoutingPlan plan = validPlan();
    QHostAddress scoped(QStringLiteral("fe80::1"));
    scoped.setScopeId(QStringLiteral("eth0"));
    // Five inputs have to come out as two IPv4 and two IPv6 elements.
    plan.serverAddresses = {
        QHostAddress(QStringLiteral("::ffff:192.0.2.7")), // IPv4-mapped: an IPv4 server
        QHostAddress(QStringLiteral("198.51.100.1")),
        QHostAddress(QStringLiteral("198.51.100.1")), // twice
        QHostAddress(QStringLiteral("2001:DB8:0:0::1")),
        scoped,
    };
    QString error;
    const QString ruleset = LinuxRouting::rulesetFor(plan, &error);
    ASSERT_FALSE(ruleset.isEmpty()) << error.toStdString();
    // The mapped address lands in the IPv4 set without its ::ffff: prefix, and the repeated
    // address appears once.
    EXPECT_TRUE(ruleset.contains(QLatin1String("set servers4 { type ipv4_addr; elements = { 192.0.2.7, 198.51.100.1 }; }")))
        << ruleset.toStdString();
    // Letters become lower case and the zeros are compressed: 2001:DB8:0:0::1 is written
    // 2001:db8::1.
    EXPECT_TRUE(ruleset.contains(QLatin1String("set servers6 { type ipv6_addr; elements = { 2001:db8::1, fe80::1 }; }")))
        << ruleset.toStdString();
    EXPECT_FALSE(ruleset.contains(QLatin1String("eth0")));

    // Both sets are flushed even though the list has only an IPv4 server, so old IPv6 entries go
    // too. A family without addresses gets no "add element" line. The comparison is exact,
    // including the order and the last newline.
    const QString update = LinuxRouting::serverSetScript({QHostAddress(QStringLiteral("192.0.2.9"))}, &error);
    EXPECT_EQ(update, QStringLiteral("flush set inet corvane servers4\nflush set inet corvane servers6\n"
                                     "add element inet corvane servers4 { 192.0.2.9 }\n"));
}
