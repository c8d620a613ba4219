// The TUN configuration on its own: pure steps from JSON to JSON, by tables.
#include "engine/tunconfig.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using json = nlohmann::ordered_json;

// applyRuleSetBypass on a small configuration: a template that knows "geoip-private", and
// rule-set files for the ads and Russian sets in the asset directory.
TEST(TunConfig, RuleSetsComeFromTheTemplateOrTheBundleOrAreSkipped)
{
    // Two reject rules follow the sniff rule, so the place of the bypass shows whether it goes
    // before the first of them or only before the last.
    const json base = json::parse(R"({
        "dns": {"rules": [{"domain": ["a.example"], "server": "local_local"}]},
        "route": {
            "rules": [{"action": "sniff"}, {"port": 443, "action": "reject"}, {"action": "reject"}],
            "rule_set": [{"tag": "geoip-private", "type": "remote", "url": "https://x.example/p.srs"}]
        }
    })");
    const json sniff { { "action", "sniff" } };
    // The tags that have a file. "geoip-private" is left out on purpose, as the template already
    // defines it, and "geosite-category-porn" is in neither place.
    const QSet<QString> bundled { QStringLiteral("geosite-category-ads-all"), QStringLiteral("geoip-ru") };
    const json ads { { "tag", "geosite-category-ads-all" }, { "type", "local" }, { "format", "binary" },
        { "path", "./srss/geosite-category-ads-all.srs" } };
    const json ru { { "tag", "geoip-ru" }, { "type", "local" }, { "format", "binary" },
        { "path", "./srss/geoip-ru.srs" } };
    // One call of applyRuleSetBypass. The expected values are only what is added to the base, so a
    // null or an empty array means that part must stay as it was.
    struct Case
    {
        const char *name;
        QStringList tags;
        json appendedSets; // rule_set entries after the template's own
        json directRule; // null: no bypass rule
        json dnsRule; // null: no DNS rule appended
        QStringList logLines; // in order
    };
    // In the first case rule_set grows from one entry to three, the route rules from three to four
    // and the DNS rules from one to two. Both tags go into the bypass, but only the ads tag gets a
    // DNS rule. A skipped tag leaves the others working, and with no usable tag no rule is written
    // at all.
    const QList<Case> cases = {
        { "bundled files", { "geosite-category-ads-all", "geoip-ru" }, json::array({ ads, ru }),
            json { { "outbound", "direct" }, { "rule_set", { "geosite-category-ads-all", "geoip-ru" } } },
            json { { "rule_set", { "geosite-category-ads-all" } }, { "server", "direct_dns" } },
            { "Direct bypass rule-sets: [geosite-category-ads-all, geoip-ru]" } },
        { "known to the template, no file needed", { "geoip-private" }, json::array(),
            json { { "outbound", "direct" }, { "rule_set", { "geoip-private" } } }, json(),
            { "Direct bypass rule-sets: [geoip-private]" } },
        { "missing", { "geosite-category-porn", "geoip-ru" }, json::array({ ru }),
            json { { "outbound", "direct" }, { "rule_set", { "geoip-ru" } } }, json(),
            { "rule-set geosite-category-porn.srs not bundled — category skipped",
                "Direct bypass rule-sets: [geoip-ru]" } },
        { "nothing usable", { "geosite-category-porn" }, json::array(), json(), json(),
            { "rule-set geosite-category-porn.srs not bundled — category skipped" } },
        { "no tags", {}, json::array(), json(), json(), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The call changes its argument in place, so each case starts from a fresh copy.
        json config = base;
        const QStringList lines = TunConfig::applyRuleSetBypass(config, c.tags, bundled);

        // The whole list is compared, not just the new entries, so a template entry that was lost,
        // changed or moved fails too.
        json expectedSets = base["route"]["rule_set"];
        for (const json &entry : c.appendedSets)
            expectedSets.push_back(entry);
        EXPECT_EQ(config["route"]["rule_set"], expectedSets);
        // With a bypass the order must be sniff, bypass, reject on port 443, reject: index 1 is
        // right behind the sniff rule.
        json expectedRules = base["route"]["rules"];
        if (!c.directRule.is_null())
            expectedRules.insert(expectedRules.begin() + 1, c.directRule); // before the first reject
        EXPECT_EQ(config["route"]["rules"], expectedRules);
        json expectedDns = base["dns"]["rules"];
        if (!c.dnsRule.is_null())
            expectedDns.push_back(c.dnsRule);
        EXPECT_EQ(config["dns"]["rules"], expectedDns);
        EXPECT_EQ(lines, c.logLines);
    }

    // This configuration has no "dns" part, which a tag without a DNS rule does not need.
    json noReject = json::parse(R"({"route": {"rules": [{"action": "sniff"}], "rule_set": []}})");
    TunConfig::applyRuleSetBypass(noReject, { "geoip-ru" }, bundled);
    EXPECT_EQ(noReject["route"]["rules"].back(), (json { { "outbound", "direct" }, { "rule_set", { "geoip-ru" } } }))
        << "without a reject rule the bypass goes last";
    // Together with the check above this fixes the order: the old rule stays first and the bypass
    // follows it.
    EXPECT_EQ(noReject["route"]["rules"][0], sniff);
}

TEST(TunConfig, TheIpv6PolicyAddsOrRemovesTheAddressAndTheStrategy)
{
    // The expected values are the whole address list and the whole "dns" object after the call,
    // not differences.
    struct Case
    {
        const char *name;
        const char *config;
        bool ipv6;
        json address;
        json dns;
    };
    // With IPv6 on, the strategy goes whatever it was, and the IPv6 address is added only if it is
    // missing. With it off, the address goes wherever it stands in the list, the strategy becomes
    // "ipv4_only", and other DNS keys such as "final" stay.
    const QList<Case> cases = {
        { "enabled, template with it",
            R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"]}],"dns":{"strategy":"prefer_ipv4"}})",
            true, json::array({ "172.19.0.1/30", "fdfe:dcba:9876::1/126" }), json::object() },
        { "disabled, template with it",
            R"({"inbounds":[{"type":"tun","address":["fdfe:dcba:9876::1/126","172.19.0.1/30"]}],"dns":{}})", false,
            json::array({ "172.19.0.1/30" }), json { { "strategy", "ipv4_only" } } },
        { "enabled, template without it",
            R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"]}],"dns":{"strategy":"ipv4_only"}})", true,
            json::array({ "172.19.0.1/30", "fdfe:dcba:9876::1/126" }), json::object() },
        { "disabled, no address list", R"({"inbounds":[{"type":"tun"}],"dns":{"final":"x"}})", false, json::array(),
            json { { "final", "x" }, { "strategy", "ipv4_only" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json config = json::parse(c.config);
        TunConfig::applyIpv6Policy(config, c.ipv6);
        // Indexing a missing key would give null, which is not equal to an empty array. The last
        // case therefore shows that the policy writes an empty list where there was none.
        EXPECT_EQ(config["inbounds"][0]["address"], c.address);
        EXPECT_EQ(config["dns"], c.dns);
        // Works on a copy of the result. In the third case, for example, a second run must see the
        // address it added before and not append it again.
        json again = config;
        TunConfig::applyIpv6Policy(again, c.ipv6);
        EXPECT_EQ(again, config) << "applying twice changes nothing";
    }
    // IPv6 is on here, so a tun inbound would have gained the address.
    json mixed = json::parse(R"({"inbounds":[{"type":"mixed","address":["x"]}]})");
    TunConfig::applyIpv6Policy(mixed, true);
    EXPECT_EQ(mixed["inbounds"][0]["address"], json::array({ "x" })) << "only tun inbounds are touched";
}

TEST(TunConfig, TheServerHostDecidesTheBypassAndNeverQuotesTheLink)
{
    // What one link gives: the host, or nullopt if the link cannot be read, whether that host is a
    // literal address, and the notes for the log.
    struct Case
    {
        const char *name;
        QString link;
        std::optional<QString> host;
        bool isAddress;
        QStringList notes;
    };
    // The brackets of an IPv6 link are not part of the host. The last link does hold a readable
    // address, but its scheme is unknown, so no host is taken from it.
    const QList<Case> cases = {
        { "IPv4", QStringLiteral("trojan://secret@203.0.113.7:443?security=tls#A"), QStringLiteral("203.0.113.7"), true,
            {} },
        { "IPv6", QStringLiteral("trojan://secret@[2001:db8::7]:443?security=tls#A"), QStringLiteral("2001:db8::7"),
            true, {} },
        { "domain", QStringLiteral("trojan://secret@vpn.example:443?security=tls#A"), QStringLiteral("vpn.example"),
            false, {} },
        { "unreadable", QStringLiteral("bogus://secret@203.0.113.7"), std::nullopt, false,
            { QStringLiteral("Failed to parse share link for bypass"),
                QStringLiteral("WARNING: share link has no host; server-IP bypass NOT added") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TunConfig::ServerHost host = TunConfig::serverHostOf(c.link);
        EXPECT_EQ(host.host, c.host);
        EXPECT_EQ(host.isAddress, c.isAddress);
        // The full texts are compared, so no part of the link, such as its "secret", can have
        // slipped into a note.
        EXPECT_EQ(host.notes, c.notes);
    }

    // Both lists start with one rule, so finding the new rule at index 0 shows it was put in front
    // rather than appended.
    json config = json::parse(R"({"dns":{"rules":[{"x":1}]},"route":{"rules":[{"action":"sniff"}]}})");
    const QStringList notes = TunConfig::applyServerBypass(config, QStringLiteral("vpn.example"), true,
        { QStringLiteral("198.51.100.1"), QStringLiteral("2001:db8::1") });
    // Each address becomes a network of exactly one host: all 32 bits for IPv4, all 128 for IPv6.
    EXPECT_EQ(config["route"]["rules"][0],
        (json { { "outbound", "direct" }, { "ip_cidr", { "198.51.100.1/32", "2001:db8::1/128" } } }));
    // The DNS rule goes by the name, not by the addresses, and sends that name to "local_local".
    EXPECT_EQ(config["dns"]["rules"][0], (json { { "server", "local_local" }, { "domain", { "vpn.example" } } }));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("Server bypass active: vpn.example → [198.51.100.1, 2001:db8::1]")));

    // No address was found for the host: the route must stay empty, and the caller gets a warning
    // in place of the success note.
    json unresolved = json::parse(R"({"route":{"rules":[]}})");
    const QStringList warned = TunConfig::applyServerBypass(unresolved, QStringLiteral("vpn.example"), true, {});
    EXPECT_TRUE(unresolved["route"]["rules"].empty());
    // With an empty list value(0) gives an empty string, so a missing warning fails the check
    // instead of reading past the end.
    EXPECT_TRUE(warned.value(0).startsWith(QStringLiteral("WARNING: vless host \"vpn.example\"")));
}

TEST(TunConfig, EndpointsSetTheSocksPortAndTheCachePathAndRejectWrongKinds)
{
    // Only the outbound tagged "proxy" carries a port. It must go from 10808 to 42000, while
    // "direct" must not gain one.
    json config = json::parse(R"({"outbounds":[{"tag":"proxy","server_port":10808},{"tag":"direct"}],
        "experimental":{"cache_file":{"enabled":true}},"inbounds":[{"type":"tun","address":["172.19.0.1/30"]}]})");
    TunConfig::applyEndpoints(config, { .ipv6Enabled = false, .socksPort = 42000, .cachePath = QStringLiteral("/p/cache.db") });
    EXPECT_EQ(config["outbounds"][0]["server_port"], 42000);
    // Asked with contains, since indexing this non-const object would itself add the key.
    EXPECT_FALSE(config["outbounds"][1].contains("server_port"));
    EXPECT_EQ(config["experimental"]["cache_file"]["path"], "/p/cache.db");

    // A top level that is an array, outbounds that are an object instead of a list, and an address
    // that is a string instead of a list.
    for (const char *broken : { R"([1,2])", R"({"outbounds":{}})", R"({"inbounds":[{"type":"tun","address":"x"}]})" }) {
        SCOPED_TRACE(broken);
        json wrong = json::parse(broken);
        // The JSON library's own errors do not derive from std::runtime_error, so one that merely
        // escaped from a wrong access would fail this check.
        EXPECT_THROW(TunConfig::applyEndpoints(wrong, { .socksPort = 1 }), std::runtime_error);
    }
}

} // namespace
