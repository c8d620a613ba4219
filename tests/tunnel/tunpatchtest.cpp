// Patching the shipped TUN template into "tun.json".
#include "tunneltestsupport.h"

#include <QFile>
#include <QHostInfo>

using namespace corvane;
using namespace tunneltest;

namespace {

// Runs patchTunJson on the template in assetDir() and checks the tun.json that ends up in
// writableDir(), together with the log lines of the run. The fixture's patch() builds a new
// tunnel, runs the patch and reads the file back, so what passes from one call to the next lies on
// disk and in the collected logs. Expected values are largely derived from the shipped template,
// and the first test pins the members of it that the patch leans on. The other tests cover
// repetition, a missing template, the kinds of server host and a malformed template.
class TunPatchTest : public TunnelFixture
{
protected:
    // A patch that gives up partway does not throw here; the caller simply gets what tun.json
    // holds at that point, so a test for a failure has to look at the logs as well.
    json patch(const QString &link, const QStringList &tags = {}, bool ipv6 = true, DesktopTunnelLimits limits = {})
    {
        auto tunnel = makeTunnel(limits);
        run(tunnel->patchTunJson(link, tags, ipv6));
        return readJson(tunPath());
    }
    QString tunPath() const { return writableDir() + QStringLiteral("/tun.json"); }
    // Read from the path the build defines, not from assetDir(), where two tests delete or
    // overwrite the template. It therefore stays a fixed reference for comparisons.
    json shippedTemplate() const { return readJson(QStringLiteral(CORVANE_TUN_TEMPLATE)); }
};

json cidrs(const QStringList &items)
{
    // Starting from json::array() makes an empty input give [] where a default json would stay
    // null.
    json list = json::array();
    for (const QString &item : items)
        list.push_back(item.toStdString());
    return list;
}

TEST_F(TunPatchTest, TheShippedTemplateHoldsWhatThePatchNeeds)
{
    const json config = shippedTemplate();
    EXPECT_TRUE(config["route"]["rule_set"].is_array());
    const json &rules = config["route"]["rules"];
    // The first reject rule marks the place where the rule-set bypass is inserted. The default in
    // value() lets rules without an action be passed over without throwing.
    EXPECT_TRUE(
        std::any_of(rules.begin(), rules.end(), [](const json &rule) { return rule.value("action", "") == "reject"; }));
    EXPECT_EQ(config["route"]["default_domain_resolver"], "local_local");
    const json &outbounds = config["outbounds"];
    // Returns an iterator into the list it is given, so the result may be compared only with end()
    // of that same object. The references to outbounds and servers, taken instead of copies, keep
    // this true.
    auto tagged = [](const json &list, const char *tag) {
        return std::find_if(list.begin(), list.end(), [tag](const json &item) { return item.value("tag", "") == tag; });
    };
    // Asserted, not expected: the next lines dereference the iterator.
    ASSERT_NE(tagged(outbounds, "proxy"), outbounds.end());
    EXPECT_EQ((*tagged(outbounds, "proxy"))["type"], "socks");
    EXPECT_EQ((*tagged(outbounds, "proxy"))["server"], "127.0.0.1");
    EXPECT_EQ((*tagged(outbounds, "proxy"))["server_port"], 10808);
    EXPECT_NE(tagged(outbounds, "direct"), outbounds.end());
    const json &servers = config["dns"]["servers"];
    ASSERT_NE(tagged(servers, "local_local"), servers.end());
    EXPECT_EQ((*tagged(servers, "local_local"))["type"], "local");
    ASSERT_NE(tagged(servers, "direct_dns"), servers.end());
    EXPECT_TRUE((*tagged(servers, "direct_dns")).contains("server")) << "servers in the type/server form";
    EXPECT_TRUE(config["dns"]["rules"].is_array());
    const json &inbounds = config["inbounds"];
    const auto tun = std::find_if(inbounds.begin(), inbounds.end(), [](const json &in) { return in["type"] == "tun"; });
    ASSERT_NE(tun, inbounds.end());
    EXPECT_TRUE((*tun)["address"].is_array());
    EXPECT_TRUE(std::any_of(inbounds.begin(), inbounds.end(),
        [](const json &in) { return in.value("listen", "") == "127.0.0.1" && in.value("listen_port", 0) == 10814; }));
    EXPECT_TRUE(config["experimental"]["cache_file"].is_object());
}

TEST_F(TunPatchTest, PatchingTwiceFromTheTemplateGivesTheSameFile)
{
    // The order matters: the generated rule must list the tags as they were passed.
    const QStringList tags { QStringLiteral("geosite-category-ads-all"), QStringLiteral("geoip-ru") };
    patch(localLink, tags, false);
    const QString first = readText(tunPath());
    // The second run starts from the template again, not from its own output; otherwise a second
    // server bypass would be prepended and the texts would differ.
    patch(localLink, tags, false);
    EXPECT_EQ(readText(tunPath()), first);

    const json config = json::parse(first.toStdString());
    EXPECT_EQ(
        config["experimental"]["cache_file"]["path"], (writableDir() + QStringLiteral("/cache.db")).toStdString());
    EXPECT_EQ(config["outbounds"][0]["server_port"], 10808);
    // The server bypass first, then the template's own rules up to the first reject, the
    // rule-set bypass, and the rest.
    const json &rules = config["route"]["rules"];
    const json shipped = shippedTemplate();
    const json &templateRules = shipped["route"]["rules"];
    // Two rules are added: one for the server address and one for the rule sets.
    ASSERT_EQ(rules.size(), templateRules.size() + 2);
    EXPECT_EQ(rules[0], (json { { "outbound", "direct" }, { "ip_cidr", { "127.0.0.1/32" } } }));
    EXPECT_EQ(rules[1], templateRules[0]);
    // The server bypass at 0 shifts template rules 0 to 2 to places 1 to 3, the rule-set bypass
    // takes 4, and the template's first reject moves from 3 to 5. Routing rules are tried in
    // order, so the bypass has to stand before the reject to have an effect.
    EXPECT_EQ(
        rules[4], (json { { "outbound", "direct" }, { "rule_set", { "geosite-category-ads-all", "geoip-ru" } } }));
    EXPECT_EQ(rules[5]["action"], "reject");
    EXPECT_TRUE(readText(tunPath()).contains(QStringLiteral("\n  \"dns\": {"))) << "written with two-space indents";
}

TEST_F(TunPatchTest, WithoutTheTemplateThePreviousFileIsPatchedAgain)
{
    patch(localLink, {}, true);
    // The first patch has already produced tun.json, so from here on each run takes the previous
    // result as its input.
    QFile::remove(assetDir() + QStringLiteral("/tun.template.json"));
    patch(localLink, {}, true);
    const json config = patch(localLink, {}, true);

    // Two of the three runs found no template: the second and the third.
    EXPECT_EQ(logsStartingWith(QStringLiteral("[TUN] tun.template.json missing — patching tun.json in place")), 2);
    EXPECT_EQ(config["inbounds"][0]["address"], (json::array({ "172.19.0.1/30", "fdfe:dcba:9876::1/126" })))
        << "the IPv6 address stands once";
    const json bypass { { "outbound", "direct" }, { "ip_cidr", { "127.0.0.1/32" } } };
    EXPECT_EQ(config["route"]["rules"][0], bypass);
    // Each run prepends one bypass, so after three runs they fill places 0, 1 and 2, the last
    // being the oldest. The address list above is different: a value already present is not added
    // again.
    EXPECT_EQ(config["route"]["rules"][2], bypass) << "server bypass rules pile up";

    QFile::remove(tunPath());
    // Cleared so that the last line checked below comes from the run with neither file present.
    logs.clear();
    auto tunnel = makeTunnel();
    // Called directly because patch() would go on to read a tun.json that does not exist.
    run(tunnel->patchTunJson(localLink, {}, true));
    EXPECT_EQ(logs.last(), QStringLiteral("[TUN] tun.json not found"));
    EXPECT_FALSE(QFile::exists(tunPath()));
}

TEST_F(TunPatchTest, TheServerBypassFollowsTheKindOfHost)
{
    QStringList localhost;
    for (const QHostAddress &address : QHostInfo::fromName(QStringLiteral("localhost")).addresses())
        localhost << address.toString() + (address.protocol() == QAbstractSocket::IPv6Protocol ? "/128" : "/32");
    ASSERT_FALSE(localhost.isEmpty());
    // A VMess link is base64 of a JSON object, and the host is its "add" member. Leaving that out
    // gives a link that can be read but names no host.
    const QString noHostVmess = QStringLiteral("vmess://")
        + QByteArray(R"({"port":443,"id":"b831381d-6324-4d53-ad4f-8cda48b30811"})").toBase64();
    const QString ipv4Vmess = QStringLiteral("vmess://")
        + QByteArray(R"({"add":"198.51.100.9","port":443,"id":"b831381d-6324-4d53-ad4f-8cda48b30811"})").toBase64();

    struct Case
    {
        const char *name;
        QString link;
        json routeBypass; // null: no server bypass rule
        json dnsRule; // null: no DNS rule for the server
        QString logLine; // a line the patch must log
    };
    // A default-constructed json is null, which is what the is_null() checks in the loop look for.
    const json noRule;
    // A literal address needs a route rule alone, while a domain also needs a DNS rule that sends
    // its lookup to local_local. A domain that does not resolve keeps the DNS rule but gets no
    // route rule, as there is no address to put in it.
    const QList<Case> cases = {
        { "IPv4 literal", QStringLiteral("trojan://secret@203.0.113.7:443?security=tls#A"),
            json { { "outbound", "direct" }, { "ip_cidr", { "203.0.113.7/32" } } }, noRule,
            QStringLiteral("[TUN] Server bypass active: 203.0.113.7 → [203.0.113.7] (NEFilter-safe, "
                           "proc_pidpath-independent)") },
        { "IPv6 literal", QStringLiteral("trojan://secret@[2001:db8::7]:443?security=tls#A"),
            json { { "outbound", "direct" }, { "ip_cidr", { "2001:db8::7/128" } } }, noRule, QString() },
        { "VMess address", ipv4Vmess, json { { "outbound", "direct" }, { "ip_cidr", { "198.51.100.9/32" } } }, noRule,
            QString() },
        { "domain", QStringLiteral("trojan://secret@localhost:443?security=tls#A"),
            json { { "outbound", "direct" }, { "ip_cidr", cidrs(localhost) } },
            json { { "server", "local_local" }, { "domain", { "localhost" } } },
            QStringLiteral("[TUN] resolved \"localhost\" -> [") },
        { "domain that does not resolve", QStringLiteral("trojan://secret@no-such-host.invalid:443?security=tls#A"),
            noRule, json { { "server", "local_local" }, { "domain", { "no-such-host.invalid" } } },
            QStringLiteral("[TUN] WARNING: vless host \"no-such-host.invalid\" is a domain, not an IP literal; "
                           "server-IP bypass NOT added.") },
        { "no host", noHostVmess, noRule, noRule,
            QStringLiteral("[TUN] WARNING: share link has no host; server-IP bypass NOT added") },
        { "unreadable link", QStringLiteral("bogus://203.0.113.7"), noRule, noRule,
            QStringLiteral("[TUN] Failed to parse share link for bypass") },
    };
    const json pristine = shippedTemplate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // The two-second limit keeps the name that cannot resolve from holding up the run. With no
        // tags passed, no rule-set rule is added, so the lists can be compared with the template
        // whole.
        const json config = patch(c.link, {}, true, { .hostLookupLimit = std::chrono::seconds(2) });
        const json &rules = config["route"]["rules"];
        if (c.routeBypass.is_null()) {
            EXPECT_EQ(rules, pristine["route"]["rules"]);
        } else {
            EXPECT_EQ(rules[0], c.routeBypass);
        }
        const json &dnsRules = config["dns"]["rules"];
        if (c.dnsRule.is_null()) {
            EXPECT_EQ(dnsRules, pristine["dns"]["rules"]);
        } else {
            EXPECT_EQ(dnsRules[0], c.dnsRule);
        }
        // An empty logLine means that the case makes no demand on the log.
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logsContain(c.logLine)) << logs.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_FALSE(logsContain(QStringLiteral("secret"))) << "the key never reaches the log";
        EXPECT_EQ(
            config["experimental"]["cache_file"]["path"], (writableDir() + QStringLiteral("/cache.db")).toStdString())
            << "the rest of the patch happens all the same";
    }
}

TEST_F(TunPatchTest, AMemberOfTheWrongKindEndsThePatchAndLeavesTheCopy)
{
    json broken = shippedTemplate();
    broken["route"]["rules"] = "not a list";
    // Indented by four on purpose: the patch writes with two, so even a rewrite with equal content
    // would show up in the text comparison below.
    const QByteArray text = QByteArray::fromStdString(broken.dump(4));
    writeText(assetDir() + QStringLiteral("/tun.template.json"), text);

    patch(localLink, { QStringLiteral("geoip-ru") });
    // The template is copied before it is patched, and the failed patch must leave that copy as it
    // was, byte for byte.
    EXPECT_EQ(readText(tunPath()).toUtf8(), text);
    ASSERT_EQ(logsStartingWith(QStringLiteral("[TUN] Error updating tun.json: ")), 1);
}

} // namespace
