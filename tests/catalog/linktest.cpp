// Reading share links the way the catalogue does: schemes, parts, canonical and readable forms,
// and how links become catalogue entries.

#include "catalogtestsupport.h"

#include "app/data/configlink.h"
#include "app/data/linkcodec.h"
#include "app/data/linkscan.h"
#include "app/data/linkscheme.h"
#include "app/data/servercatalog.h"
#include "app/data/servermapper.h"
#include "app/data/vmesspayload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;

namespace {

// Sample link shared by several tests. "aid":"0" and "type":"none" are default values: reading
// drops them from the parameters, and writing puts them back.
const QString vmessWs = vmessJson(R"({"v":"2","ps":"My server","add":"vm.example","port":"443","id":"uuid-1",)"
                                  R"("aid":"0","net":"ws","type":"none","host":"","path":"/ws","tls":"tls"})");

// Flattens the parameters into one string in their stored order, so a single comparison checks
// keys, values and order. Values are not encoded or decoded here, so an expected "%2F" means that
// the link object itself holds it that way.
QString joined(const ConfigLink::Params &params)
{
    QStringList items;
    for (const auto &[key, value] : params)
        items.append(key + u'=' + value);
    return items.join(u'&');
}

// The JSON text inside a canonical vmess link.
QString vmessBody(const QString &link)
{
    // An EXPECT rather than an ASSERT, because the function returns a value. With a wrong prefix
    // the decoding below still runs and the caller's comparison fails as well.
    EXPECT_TRUE(link.startsWith(QStringLiteral("vmess://"))) << link.toStdString();
    return QString::fromUtf8(QByteArray::fromBase64(link.mid(8).toLatin1()));
}

} // namespace

TEST(LinkScheme, DetectIgnoresCaseAndBlanks)
{
    const struct
    {
        QString key;
        LinkScheme::Value scheme;
    } cases[] = {
        { QStringLiteral("  VLESS://id@h:1"), LinkScheme::vless },
        { QStringLiteral("vmess://abc"), LinkScheme::vmess },
        { QStringLiteral("\tTrojan://pw@h:1 "), LinkScheme::trojan },
        { QStringLiteral("ss://abc"), LinkScheme::shadowsocks },
        { QStringLiteral("socks://u:p@h:1"), LinkScheme::unknown },
        { QStringLiteral("ftp://files.example"), LinkScheme::unknown },
        { QStringLiteral("HTTP://x"), LinkScheme::subscriptionUrl },
        { QStringLiteral(" https://sub.example/k "), LinkScheme::subscriptionUrl },
        { QString(), LinkScheme::unknown },
        { QStringLiteral("   "), LinkScheme::unknown },
        { QStringLiteral("ss:/"), LinkScheme::unknown },
        { QStringLiteral("vless:/x"), LinkScheme::unknown },
        // Unicode case folding: the long s and the Kelvin sign read as "s" and "k".
        { QStringLiteral("\u017Fs://abc"), LinkScheme::shadowsocks },
        { QStringLiteral("v\u212Aess://"), LinkScheme::unknown },
        { QStringLiteral("\u00A0vless://id@h:1"), LinkScheme::vless },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinkScheme::detect(c.key), c.scheme) << c.key.toStdString();
}

// Reads links of different forms into the same five parts. A link that lacks a needed part, such
// as the user info, the host or a numeric port, gives no result at all rather than a partly filled
// one.
TEST(ConfigLink, ParsesPartsOfEachForm)
{
    // The expected reading of one link, in the form the accessors of ConfigLink return it.
    struct Parts
    {
        LinkScheme::Value scheme;
        QString userInfo;
        // An IPv6 host is held without its brackets; writing the link adds them again.
        QString host;
        qint64 port;
        // Compared with the output of joined(), so values are expected in their encoded form, as
        // in "k=v%20w".
        QString params;
        std::optional<QString> rawRemark;
    };
    const struct
    {
        const char *name;
        QString link;
        // No value here means that the link must be refused.
        std::optional<Parts> parts;
    } cases[] = {
        { "duplicate parameter keeps its first place",
            QStringLiteral("vless://uuid@example.com:443?type=ws&security=tls&type=grpc#My%20node"),
            Parts { LinkScheme::vless, QStringLiteral("uuid"), QStringLiteral("example.com"), 443,
                QStringLiteral("type=grpc&security=tls"), QStringLiteral("My%20node") } },
        { "items without a key are dropped", QStringLiteral("vless://id@h:1?=x&flag&&k=v%20w"),
            Parts { LinkScheme::vless, QStringLiteral("id"), QStringLiteral("h"), 1, QStringLiteral("k=v%20w"), {} } },
        { "a path after the port is dropped", QStringLiteral("vless://id@h.example:8443/?type=ws"),
            Parts { LinkScheme::vless, QStringLiteral("id"), QStringLiteral("h.example"), 8443,
                QStringLiteral("type=ws"), {} } },
        { "the last @ separates the user info", QStringLiteral("trojan://a@b@h:2#"),
            Parts { LinkScheme::trojan, QStringLiteral("a@b"), QStringLiteral("h"), 2, QString(), QString() } },
        { "bracketed IPv6 host", QStringLiteral("trojan://pw@[2001:db8::1]:443"),
            Parts { LinkScheme::trojan, QStringLiteral("pw"), QStringLiteral("2001:db8::1"), 443, QString(), {} } },
        { "no @", QStringLiteral("vless://host:443"), std::nullopt },
        { "@ first", QStringLiteral("vless://@host:443"), std::nullopt },
        { "port not a number", QStringLiteral("vless://id@host:https"), std::nullopt },
        { "no port", QStringLiteral("vless://id@host"), std::nullopt },
        { "empty host", QStringLiteral("vless://id@:443"), std::nullopt },
        { "bracketed host with a path", QStringLiteral("vless://id@[::1]:443/path"), std::nullopt },
        { "empty brackets", QStringLiteral("trojan://pw@[]:443"), std::nullopt },
        { "not a catalogue scheme", QStringLiteral("socks://dXNlcjpwYXNz@h:1080"), std::nullopt },
        { "shadowsocks, base64url user info", QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@1.2.3.4:8388#x"),
            Parts { LinkScheme::shadowsocks, QStringLiteral("aes-256-gcm:pw"), QStringLiteral("1.2.3.4"), 8388,
                QString(), QStringLiteral("x") } },
        { "shadowsocks, padded base64", QStringLiteral("ss://YWVzLTI1Ni1nY206cHc=@1.2.3.4:8388"),
            Parts { LinkScheme::shadowsocks, QStringLiteral("aes-256-gcm:pw"), QStringLiteral("1.2.3.4"), 8388,
                QString(), {} } },
        { "shadowsocks, plain", QStringLiteral("ss://aes-256-gcm:pw@1.2.3.4:8388"),
            Parts { LinkScheme::shadowsocks, QStringLiteral("aes-256-gcm:pw"), QStringLiteral("1.2.3.4"), 8388,
                QString(), {} } },
        { "shadowsocks, plain password with +", QStringLiteral("ss://aes-256-gcm:pa+ss@h:1"),
            Parts {
                LinkScheme::shadowsocks, QStringLiteral("aes-256-gcm:pa ss"), QStringLiteral("h"), 1, QString(), {} } },
        { "shadowsocks 2022, percent-encoded", QStringLiteral("ss://2022-blake3-aes-128-gcm%3Akey%2Fabc%3D@h:1"),
            Parts { LinkScheme::shadowsocks, QStringLiteral("2022-blake3-aes-128-gcm:key/abc="), QStringLiteral("h"), 1,
                QString(), {} } },
        { "shadowsocks without a method", QStringLiteral("ss://bm9jb2xvbg@h:1"), std::nullopt },
        { "vmess JSON form", vmessWs,
            Parts { LinkScheme::vmess, QStringLiteral("uuid-1"), QStringLiteral("vm.example"), 443,
                QStringLiteral("type=ws&security=tls&path=%2Fws"), QStringLiteral("My%20server") } },
        { "vmess JSON form: numbers, blanks and a fragment that wins over ps",
            vmessJson(R"({"add":" vm.example ","port":8443,"id":"u","aid":2,"scy":"auto","net":"tcp","ps":"x"})")
                + QStringLiteral("#Other"),
            Parts { LinkScheme::vmess, QStringLiteral("u"), QStringLiteral("vm.example"), 8443, QStringLiteral("aid=2"),
                QStringLiteral("Other") } },
        { "vmess JSON form without ps or fragment", vmessJson(R"({"add":"h","port":"1","id":"u","ps":"  "})"),
            Parts { LinkScheme::vmess, QStringLiteral("u"), QStringLiteral("h"), 1, QString(), {} } },
        { "vmess JSON without an address", vmessJson(R"({"port":"1","id":"u"})"), std::nullopt },
        { "vmess JSON with a port that is no number", vmessJson(R"({"add":"h","port":"x","id":"u"})"), std::nullopt },
        { "vmess JSON that is no object", vmessJson("[1,2]"), std::nullopt },
        { "vmess body that is no base64", QStringLiteral("vmess://not*base64"), std::nullopt },
        { "vmess @ form", QStringLiteral("vmess://uuid@h:443?type=ws&aid=0#n"),
            Parts { LinkScheme::vmess, QStringLiteral("uuid"), QStringLiteral("h"), 443,
                QStringLiteral("type=ws&aid=0"), QStringLiteral("n") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = ConfigLink::parse(c.link);
        // Stops at once when one side has a result and the other has none, so past the next check
        // both can be dereferenced.
        ASSERT_EQ(link.has_value(), c.parts.has_value());
        // The link was refused as expected, so there are no parts to compare.
        if (!link)
            continue;
        EXPECT_EQ(link->scheme(), c.parts->scheme);
        // For shadowsocks this is the decoded "method:password", whichever way the link spelled
        // it. In the plain spelling a "+" reads as a space, so "pa+ss" gives "pa ss".
        EXPECT_EQ(link->userInfo(), c.parts->userInfo);
        EXPECT_EQ(link->host(), c.parts->host);
        // A vmess payload may give the port as a string or as a number; "443" and 8443 both arrive
        // here as integers.
        EXPECT_EQ(link->port(), c.parts->port);
        // A repeated key takes its last value but keeps its first place:
        // type=ws&security=tls&type=grpc becomes type=grpc&security=tls. A vmess payload is turned
        // into the same parameters with the defaults left out, so "aid":2 gives aid=2 while
        // "aid":"0" gives nothing; the "@" form keeps the aid=0 it spells out.
        EXPECT_EQ(joined(link->params()), c.parts->params);
        // The raw remark is still encoded. A name from a vmess payload is encoded to match, so "My
        // server" arrives as "My%20server".
        EXPECT_EQ(link->rawRemark(), c.parts->rawRemark);
    }
}

// Different spellings of a link must end in one text, because catalogue code compares and looks up
// links by their canonical form; the node labels further down are keyed by it.
TEST(ConfigLink, WritesOneCanonicalForm)
{
    // The scheme is lower-cased but the host keeps its letters, as its case matters for display.
    // Shadowsocks credentials become base64url without padding, so "ab?>>?" is written with "_"
    // where the standard alphabet has "/". The 2022 methods are the exception and stay
    // percent-encoded.
    const struct
    {
        const char *name;
        QString link;
        QString canonical;
    } cases[] = {
        { "IPv6 host goes back in brackets", QStringLiteral(" trojan://pw@[2001:db8::1]:443 "),
            QStringLiteral("trojan://pw@[2001:db8::1]:443") },
        { "empty fragment is left out", QStringLiteral("vless://id@h:1?a=1#"), QStringLiteral("vless://id@h:1?a=1") },
        { "shadowsocks base64", QStringLiteral("ss://YWVzLTI1Ni1nY206cHc=@1.2.3.4:8388#x"),
            QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@1.2.3.4:8388#x") },
        { "shadowsocks plain becomes base64url", QStringLiteral("ss://aes-256-gcm:pw@1.2.3.4:8388#x"),
            QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@1.2.3.4:8388#x") },
        { "shadowsocks, encoded plain text becomes base64url", QStringLiteral("ss://aes-128-gcm:ab%3F%3E%3E%3F@h:1"),
            QStringLiteral("ss://YWVzLTEyOC1nY206YWI_Pj4_@h:1") },
        { "shadowsocks, standard base64 alphabet", QStringLiteral("ss://YWVzLTEyOC1nY206YWI/Pj4/@h:1"),
            QStringLiteral("ss://YWVzLTEyOC1nY206YWI_Pj4_@h:1") },
        { "2022 methods stay percent-encoded", QStringLiteral("ss://2022-blake3-aes-128-gcm:key/abc=@h:1"),
            QStringLiteral("ss://2022-blake3-aes-128-gcm%3Akey%2Fabc%3D@h:1") },
        { "scheme letter case", QStringLiteral("VLESS://id@Host.Example:1"),
            QStringLiteral("vless://id@Host.Example:1") },
        // Reading trims the link: white space that would end the written form is kept encoded.
        { "last value ends in a tab, empty fragment", QStringLiteral("vless://id@h:1?a=b\t#"),
            QStringLiteral("vless://id@h:1?a=b%09") },
        { "last value ends in spaces, a key without value after it",
            QStringLiteral("vless://id@h:1?a=b \u00a0&x"), QStringLiteral("vless://id@h:1?a=b%20%C2%A0") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = ConfigLink::parse(c.link);
        // An ASSERT, since the link is dereferenced on the next line.
        ASSERT_TRUE(link);
        EXPECT_EQ(link->toRawLink(), c.canonical);
        // Writing is stable: the canonical link reads back to itself.
        EXPECT_EQ(ConfigLink::parse(c.canonical)->toRawLink(), c.canonical);
    }
}

// Whichever form a vmess link came in, it leaves as base64 of a JSON object with a fixed set of
// members in a fixed order. The expected texts are compared as a whole, so a change of order or
// spacing counts as a change of the link.
TEST(ConfigLink, WritesVmessAlwaysInItsJsonForm)
{
    // The sample has no scy, sni, alpn or fp. Writing adds them with "auto" or an empty string,
    // and moves aid in front of net.
    const QString fromJson = ConfigLink::parse(vmessWs)->toRawLink();
    EXPECT_EQ(vmessBody(fromJson),
        QStringLiteral(R"({"v":"2","ps":"My server","add":"vm.example","port":"443","id":"uuid-1","aid":"0",)"
                       R"("scy":"auto","net":"ws","type":"none","host":"","path":"/ws","tls":"tls","sni":"",)"
                       R"("alpn":"","fp":""})"));

    // The "@" form is stored in the JSON form; encoded values are written decoded, names as they are.
    const QString fromAt = ConfigLink::parse(QStringLiteral("vmess://uuid@[2001:db8::2]:443?type=ws&host=cdn.example"
                                                            "&path=%2Fa%20b&alpn=h2%2Chttp%2F1.1&headerType=http"
                                                            "#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0"))
                               ->toRawLink();
    // The names cross over between the two forms: the parameter type=ws becomes "net", and
    // headerType=http becomes "type". The IPv6 address stands without brackets here, since a JSON
    // member needs no separator from the port.
    EXPECT_EQ(vmessBody(fromAt),
        QStringLiteral(R"({"v":"2","ps":"Москва","add":"2001:db8::2","port":"443","id":"uuid",)"
                       R"("aid":"0","scy":"auto","net":"ws","type":"http","host":"cdn.example",)"
                       R"("path":"/a b","tls":"","sni":"","alpn":"h2,http/1.1","fp":""})"));
    // Reads the JSON form written from the "@" form, so the two readers of vmess links are checked
    // against each other.
    const auto reread = ConfigLink::parse(fromAt);
    ASSERT_TRUE(reread);
    // Nothing may be lost or added on the second trip, or the stored text would go on changing
    // with each load and save.
    EXPECT_EQ(reread->toRawLink(), fromAt);
    EXPECT_EQ(reread->remark(), QStringLiteral("Москва"));
}

// A JSON payload is written straight from what was read; rebuilt from the parsed parts (as
// after a rename) it must give the same text, or renaming a server would change its link.
TEST(ConfigLink, VmessPayloadsWriteTheSameTextFromThePayloadAndFromTheParts)
{
    // Payloads that differ from the canonical spelling in one way or another: other value types,
    // blanks, escapes, defaults spelled out, unknown and repeated members.
    const struct
    {
        const char *name;
        QString link;
    } cases[] = {
        { "plain", vmessWs },
        { "numbers, blanks, defaults spelled out",
            vmessJson(R"({"add":" h ","port":8443,"id":" u ","aid":0,"scy":"auto","net":"tcp","type":"none","ps":" x "})") },
        { "floats, booleans and null", vmessJson(R"({"add":"h","port":"1","id":"u","aid":1.5,"tls":true,"sni":null})") },
        { "a fragment that wins over ps", vmessJson(R"({"add":"h","port":"1","id":"u","ps":"x"})") + QStringLiteral("#%D0%AF%20b") },
        { "an empty fragment", vmessJson(R"({"add":"h","port":"1","id":"u","ps":"x"})") + u'#' },
        { "escapes, plus signs and percent signs",
            vmessJson(R"({"add":"h","port":"1","id":"u","path":"/a+b%20\"q\"\\","host":"\u0001\t","ps":"50%+"})") },
        { "a nested member", vmessJson(R"({"add":"h","port":"1","id":"u","alpn":["h2"],"extra":{"a":[1]}})") },
        { "repeated members", vmessJson(R"({"add":"h","port":"1","id":"u","net":"ws","net":"grpc"})") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = ConfigLink::parse(c.link);
        ASSERT_TRUE(link);
        const QString written = link->toRawLink();
        // Setting the remark the link already has changes no content but makes the link write
        // itself from its parts, so both ways of writing meet in this comparison.
        EXPECT_EQ(link->withRemark(link->remark()).toRawLink(), written);
        // The written text must also be a fixed point of reading and writing.
        EXPECT_EQ(ConfigLink::parse(written)->toRawLink(), written);
    }
    // The two checks below pick rows by position, here the repeated members and then the floats,
    // so a new row belongs at the end of the table. Of two "net" members the last one wins, which
    // is why "grpc" is written and "ws" is gone.
    EXPECT_TRUE(vmessBody(ConfigLink::parse(cases[7].link)->toRawLink()).contains(QLatin1String(R"("net":"grpc")")));
    // Numbers are written as strings with their value kept, so 1.5 becomes "1.5" and is not cut to
    // an integer.
    EXPECT_TRUE(vmessBody(ConfigLink::parse(cases[2].link)->toRawLink()).contains(QLatin1String(R"("aid":"1.5")")));
}

// Found by fuzzing: canonical forms that did not read back as themselves, so a stored server
// changed (or vanished) at the next load.
TEST(ConfigLink, CanonicalFormsOfOddLinksReadBackAsThemselves)
{
    // Each row holds something that trimming, percent-decoding or JSON reading could swallow:
    // blanks at the edges, control characters, empty values, byte-order marks. What reading leaves
    // out must be left out before the first writing, not at the second reading.
    const struct
    {
        const char *name;
        QString link;
    } cases[] = {
        { "vmess @ form, blanks around host, id and values",
            QStringLiteral("vmess://%20uuid%20@   h.example:443?type=%20ws%20&sni=%20s.example#%20Name%20") },
        { "vmess @ form, values that percent-encoding changes",
            QStringLiteral("vmess://uuid@h.example:443?type=a%2Fb&security=t%20l&fp=%zz&scy=a+b&aid=%41") },
        { "vmess @ form, control characters", QStringLiteral("vmess://uuid@h.example:443?type=%1C%01") },
        { "vmess @ form, a line break before the host", QStringLiteral("vmess://uuid@\n98.51.100.20:1080") },
        { "vmess @ form, empty values", QStringLiteral("vmess://uuid@h.example:443?type=&aid=%20&scy=&headerType=") },
        // Found by fuzzing: the JSON form lost a byte-order mark opening a value on reading.
        { "vmess @ form, a byte-order mark opening the id and the remark",
            QStringLiteral("vmess://\uFEFF\uFEFFuuid@h.example:443#%EF%BB%BFName") },
        { "vmess JSON form, a byte-order mark opening a value",
            QStringLiteral("vmess://") + QString::fromLatin1(QByteArray("{\"add\":\"h.example\",\"port\":1,\"id\":\"\xEF\xBB\xBFu\"}").toBase64()) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = ConfigLink::parse(c.link);
        ASSERT_TRUE(link);
        const QString canonical = link->toRawLink();
        // The canonical text is read as it would be at the next load of a stored catalogue.
        const auto again = ConfigLink::parse(canonical);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toRawLink(), canonical);
        // A stable text is not enough: a host changed by the first writing would come back the
        // same from then on. So the host is compared with the one of the link as first read.
        EXPECT_EQ(again->host(), link->host());
        // The server keeps its id once its link is stored in canonical form.
        EXPECT_EQ(ServerMapper::fromConfigUrl(canonical)->id(), ServerMapper::fromConfigUrl(c.link)->id());
    }
    // A bracket or slash inside the host cannot be written back: such a link does not parse.
    for (const QString &text : { QStringLiteral("trojan://pw@a]b:443"), QStringLiteral("trojan://pw@x:y]:443"),
             QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@[[x]:443"), QStringLiteral("vless://id@h[1:443"),
             QStringLiteral("vless://id@[a/b]:443"), QStringLiteral("vmess://id@  :443") })
        EXPECT_FALSE(ConfigLink::parse(text)) << text.toStdString();
}

// format() is the form for people: shadowsocks credentials appear as text, where toRawLink() would
// pack them into base64url. It must still be a link that can be read back.
TEST(ConfigLink, FormatShowsShadowsocksCredentialsReadably)
{
    // The password holds the characters that separate the parts of a link, and the percent sign
    // itself. Written bare, its "#" would start the remark and its "/" or "?" would cut the host
    // part.
    const auto ss = ConfigLink::parse(QStringLiteral("ss://aes-256-gcm:p%23%40%3F%2F%25@h:1#n"));
    ASSERT_TRUE(ss);
    EXPECT_EQ(ss->userInfo(), QStringLiteral("aes-256-gcm:p#@?/%"));
    EXPECT_EQ(ss->format(), QStringLiteral("ss://aes-256-gcm:p%23%40%3F%2F%25@h:1#n"));
    // Compares the decoded credentials, so this holds only if format() encodes just what the
    // reader decodes again.
    EXPECT_EQ(ConfigLink::parse(ss->format())->userInfo(), ss->userInfo());

    const QString trojanLink = QStringLiteral("trojan://pw@h:1?sni=a#b");
    // A trojan link has nothing packed away and comes out as it went in.
    EXPECT_EQ(ConfigLink::parse(trojanLink)->format(), trojanLink);
}

// Reading a remark is lenient and writing one is strict: text that does not decode is shown as it
// stands, while a new name is encoded from scratch.
TEST(ConfigLink, RemarkDecodesAndRenamingEncodes)
{
    // The first column is appended behind "#" as it is. A "+" reads as a space here, which differs
    // from how ServerMapper reads a server name in the next test.
    const struct
    {
        QString raw;
        QString remark;
    } remarks[] = {
        { QStringLiteral("de%3A%20Berlin"), QStringLiteral("de: Berlin") },
        { QStringLiteral("a+b"), QStringLiteral("a b") },
        { QStringLiteral("100%"), QStringLiteral("100%") }, // does not decode: kept
        { QStringLiteral("%C3%28"), QStringLiteral("%C3%28") }, // not UTF-8: kept
        { QStringLiteral("Москва 1"), QStringLiteral("Москва 1") }, // never encoded
    };
    for (const auto &r : remarks)
        EXPECT_EQ(ConfigLink::parse(QStringLiteral("vless://id@h:1#") + r.raw)->remark(), r.remark)
            << r.raw.toStdString();
    // A link without a remark gives an empty string, not an error. QString compares null and empty
    // as equal, so this does not tell the two apart.
    EXPECT_EQ(ConfigLink::parse(QStringLiteral("vless://id@h:1"))->remark(), QString());

    // The link is not changed by withRemark(), which returns a new one; both checks below start
    // from "#old".
    const auto link = *ConfigLink::parse(QStringLiteral("vless://id@h:1#old"));
    // Letters outside ASCII and the space are percent-encoded, while the brackets and the asterisk
    // stay as they are.
    EXPECT_EQ(link.withRemark(QStringLiteral("Новый (1)*")).toRawLink(),
        QStringLiteral("vless://id@h:1#%D0%9D%D0%BE%D0%B2%D1%8B%D0%B9%20(1)*"));
    // An empty name takes the "#" away as well, so the result equals a link that had no remark to
    // begin with.
    EXPECT_EQ(link.withRemark(QString()).toRawLink(), QStringLiteral("vless://id@h:1"));
}

// A remark can carry three things in the form "de: Frankfurt &Premium": a country code before the
// colon, the name, and a category behind an ampersand. Whatever does not fit that form stays part
// of the name.
TEST(ServerMapper, ReadsCountryNameAndCategoryFromTheRemark)
{
    // The last "&" splits off the category, so "a&b & c" gives the name "a&b" and the category
    // "c". A country code needs a name behind it: "de:" alone is taken as the name. The word for
    // the regular category is matched without regard to case, but with one letter more it is a
    // category of its own.
    const struct
    {
        QString rawRemark;
        QString countryCode;
        QString name;
        QString category;
    } cases[] = {
        { QStringLiteral("de%3A%20Frankfurt%20%26Premium"), QStringLiteral("de"), QStringLiteral("Frankfurt"),
            QStringLiteral("Premium") },
        { QStringLiteral("DE:Berlin"), QStringLiteral("de"), QStringLiteral("Berlin"), Server::regularCategory },
        { QStringLiteral("Tokyo%20%26%D0%BE%D0%B1%D1%8B%D1%87%D0%BD%D1%8B%D0%B5"), QString(), QStringLiteral("Tokyo"),
            Server::regularCategory },
        { QStringLiteral("Oslo%20%26%D0%9E%D0%B1%D0%AB%D1%87%D0%9D%D0%AB%D0%95"), QString(), QStringLiteral("Oslo"),
            Server::regularCategory },
        { QStringLiteral("Oslo%20%26%D0%9E%D0%B1%D0%AB%D1%87%D0%9D%D0%AB%D0%95%D0%95"), QString(), QStringLiteral("Oslo"),
            QStringLiteral("ОбЫчНЫЕЕ") },
        { QStringLiteral("x%26"), QString(), QStringLiteral("x"), Server::regularCategory },
        { QStringLiteral("a%26b%20%26%20c"), QString(), QStringLiteral("a&b"), QStringLiteral("c") },
        { QString(), QString(), QStringLiteral("Untitled"), Server::regularCategory },
        { QStringLiteral("de%3A"), QString(), QStringLiteral("de:"), Server::regularCategory },
        { QStringLiteral("de%3A%20%20%26Premium"), QString(), QStringLiteral("de:"), QStringLiteral("Premium") },
        { QStringLiteral("My+server"), QString(), QStringLiteral("My+server"), Server::regularCategory },
        { QStringLiteral("100%"), QString(), QStringLiteral("100%"), Server::regularCategory },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rawRemark.toStdString());
        // The raw remark goes through a whole link, so decoding is part of the check. A "+" stays
        // a plus here: "My+server" keeps its name, though ConfigLink::remark() would show a space.
        const auto server = ServerMapper::fromConfigUrl(vless(QStringLiteral("h.example"), 443, c.rawRemark));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->countryCode(), c.countryCode);
        EXPECT_EQ(server->name(), c.name);
        EXPECT_EQ(server->category(), c.category);
        // isRegular() must follow from the category alone, also where the remark named none and
        // the regular one was filled in.
        EXPECT_EQ(server->isRegular(), c.category == Server::regularCategory);
    }
}

// The id decides whether two links mean the same server. Credentials, parameters and remark are
// not part of it, so a server keeps its id when its password or name changes.
TEST(ServerMapper, IdentityIsSchemeLowerCaseHostPortAndNode)
{
    const QString link = QStringLiteral("ss://aes-256-gcm:pw@Example.COM:8388#Node");
    const auto plain = ServerMapper::fromConfigUrl(link);
    ASSERT_TRUE(plain);
    // The scheme is written by its full name, "shadowsocks" and not "ss", and the host is
    // lower-cased for comparison.
    EXPECT_EQ(plain->id(), QStringLiteral("shadowsocks|example.com|8388"));
    // Lower-casing applies to the id alone; the server still shows the host as the link wrote it.
    EXPECT_EQ(plain->host(), QStringLiteral("Example.COM"));
    EXPECT_EQ(plain->configUrl(), QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@Example.COM:8388#Node"));
    EXPECT_FALSE(plain->node());

    // Node labels are looked up by canonical link, trimmed and lower-cased.
    const ServerNodes nodes { { plain->configUrl(), QStringLiteral("  Node-A ") } };
    // The link passed in is the plain spelling, the key of the label is the canonical one. The
    // label is found only because the mapper converts the link before the lookup.
    const auto labelled = ServerMapper::fromConfigUrl(link, nodes);
    // A node label becomes a fourth part of the id, so the same address under another node counts
    // as another server.
    EXPECT_EQ(labelled->id(), QStringLiteral("shadowsocks|example.com|8388|node-a"));
    EXPECT_EQ(labelled->node(), QStringLiteral("node-a"));
    // A label of blanks is empty after trimming and counts as no label, so no empty fourth part
    // can appear in the id.
    EXPECT_FALSE(ServerMapper::fromConfigUrl(link, { { plain->configUrl(), QStringLiteral("  ") } })->node());

    // For a vmess link the address and port come from inside the payload, since the link itself
    // shows neither.
    EXPECT_EQ(ServerMapper::fromConfigUrl(vmessWs)->id(), QStringLiteral("vmess|vm.example|443"));
}

// A host written in the id is read from there; any other is kept as written.
TEST(Server, HostIsTheOneWrittenInTheLink)
{
    // A link and the host its server must report, letter for letter.
    struct Case
    {
        QString link;
        QString host;
    };
    // Rows come in pairs where case matters: "a.example" equals its lower-cased form in the id,
    // "A.Example" does not and has to be kept separately. The same goes for Cyrillic letters,
    // percent escapes and IPv6 digits.
    const Case cases[] = {
        { QStringLiteral("trojan://pw@a.example:443#x"), QStringLiteral("a.example") },
        { QStringLiteral("trojan://pw@A.Example:443#x"), QStringLiteral("A.Example") },
        { QStringLiteral("trojan://pw@Пример.рф:443"), QStringLiteral("Пример.рф") },
        { QStringLiteral("trojan://pw@пример.рф:443"), QStringLiteral("пример.рф") },
        { QStringLiteral("trojan://pw@%D0%9F%D1%80:443"), QStringLiteral("%D0%9F%D1%80") },
        { QStringLiteral("trojan://pw@[2001:DB8::1]:443"), QStringLiteral("2001:DB8::1") },
        { QStringLiteral("trojan://pw@[2001:db8::1]:443"), QStringLiteral("2001:db8::1") },
        { QStringLiteral("trojan://pw@10.0.0.1:443"), QStringLiteral("10.0.0.1") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const auto server = ServerMapper::fromConfigUrl(c.link);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->host(), c.host);
        // Both accessors must agree, wherever the host text is held.
        EXPECT_EQ(server->hostView(), c.host);
        // A label puts a further part behind the port in the id; finding the host there must not
        // depend on the port being last.
        const auto labelled = ServerMapper::fromConfigUrl(c.link, { { server->configUrl(), QStringLiteral("n") } });
        EXPECT_EQ(labelled->host(), c.host);
    }

    // Only a whole part of the id is the host.
    const Server prefix(QStringLiteral("vless|ab|443"), std::nullopt, {}, {}, {}, u"a", {});
    // The host "a" starts the second part of "vless|ab|443" but does not fill it, so a mere prefix
    // match would report the wrong text.
    EXPECT_EQ(prefix.host(), QStringLiteral("a"));
    // Here the given text does occur in the id, as "a|4" within "a|443", but it runs over a
    // separator and ends inside the port. Matching characters alone would shorten the host to "a".
    const Server shorter(QStringLiteral("vless|a|443"), std::nullopt, {}, {}, {}, u"a|4", {});
    EXPECT_EQ(shorter.host(), QStringLiteral("a|4"));
    // A server built without an id has no host part to look for and must give an empty string.
    EXPECT_TRUE(Server().host().isEmpty());
}

// A link can fail in two ways: it cannot be read at all, which is logged, or it reads but names no
// user, which is passed over in silence. Both give no server.
TEST(ServerMapper, LinksThatDoNotMapGiveNoneAndOnlyParseFailuresWarn)
{
    // The log buffer is one instance for the whole process, so warnings left by earlier tests
    // would spoil the counts below.
    AppLogBuffer::instance().resetForTests();
    const QString warning = QStringLiteral("ServerMapper: failed to parse config URL");

    EXPECT_FALSE(ServerMapper::fromConfigUrl(QStringLiteral("vless://no-at-sign:443")));
    // The first count proves that the warning is logged with this very text; without it the
    // unchanged count at the end would prove nothing.
    EXPECT_EQ(countLogged(warning), 1);

    // Parses, but has no usable user id: none, quietly.
    EXPECT_FALSE(ServerMapper::fromConfigUrl(QStringLiteral("vless://   @h:443")));
    // The payload has no "id" member, which reads well as a link but leaves nobody to log in as.
    EXPECT_FALSE(ServerMapper::fromConfigUrl(vmessJson(R"({"add":"h","port":"1"})")));
    // Still the one warning from the first link.
    EXPECT_EQ(countLogged(warning), 1);
}

// Equality of servers is equality of ids, so the list may hold several links for one server. The
// first one counts, and dropping the others must not disturb the order.
TEST(ServerMapper, FromSubscriptionKeepsTheFirstOfEachIdInStoredOrder)
{
    // The first, third and fifth link share the id "vless|b.example|443", the third through its
    // lower-cased host. The second link cannot be read. Two servers are left, from the first and
    // the fourth link.
    const StoredSubscription record(
        { vless(QStringLiteral("b.example"), 443, QStringLiteral("First")), QStringLiteral("vless://broken"),
            vless(QStringLiteral("B.EXAMPLE"), 443, QStringLiteral("Second")), trojan(QStringLiteral("a.example")),
            vless(QStringLiteral("b.example"), 443, QStringLiteral("Third")) },
        QDateTime::currentDateTimeUtc(), SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt);
    const QList<Server> servers = ServerMapper::fromSubscription(record);
    // An ASSERT, so that the indexes below stay inside the list.
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].id(), QStringLiteral("vless|b.example|443"));
    // The name tells which of the three links was kept, as their ids are the same.
    EXPECT_EQ(servers[0].name(), QStringLiteral("First"));
    // The fourth link moves up to second place: skipped links leave no gap.
    EXPECT_EQ(servers[1].id(), QStringLiteral("trojan|a.example|443"));
}

// Catalogue loads read most links in place; every answer must be the one ConfigLink gives.
TEST(ServerMapper, InPlaceReadingAgreesWithConfigLink)
{
    // Half of a surrogate pair. QString can hold it but UTF-8 has no encoding for it, so code that
    // converts the text back and forth would change it; the rows below put it into remarks and
    // user info.
    const QString lone = QString(QChar(0xD800));
    // Links left to ConfigLink are mostly those whose text would have to be changed or refused: an
    // upper-case scheme, repeated or empty parameters, a nested payload. JSON numbers are read in
    // place in plain integer form, so -12 is taken, while 1.0, 1e3, -0 and the number of 21 digits
    // are left.
    const struct
    {
        QString link;
        bool inPlace; // read by LinkScan rather than left to ConfigLink
    } cases[] = {
        { QStringLiteral("vless://id@h.example:443?type=ws&security=tls&path=%2Fws&sni=h#de%3A%20Frankfurt%20%26Premium"),
            true },
        { QStringLiteral("trojan://pw@h:443"), true },
        { QStringLiteral("  vless://id@H.Example:443#x  "), true },
        { QStringLiteral("VLESS://id@h:443"), false },
        { QStringLiteral("vless://id@h:1?a=1&a=2"), false },
        { QStringLiteral("vless://id@h:1?a=1&&b=2"), false },
        { QStringLiteral("vless://id@h:1?a=1&"), false },
        { QStringLiteral("vless://id@h:1?"), true },
        { QStringLiteral("vless://id@h:1?=x"), false },
        { QStringLiteral("vless://id@h:1?a"), false },
        { QStringLiteral("vless://id@h:1?a=1=2#"), true },
        { QStringLiteral("vless://id@h:1?a=b #"), false },
        { QStringLiteral("vless://id@h:1#a#b"), true },
        { QStringLiteral("vless://id@[2001:db8::1]:443#v6"), true },
        { QStringLiteral("vless://id@a:b:443"), true },
        { QStringLiteral("vless://id@h:+443"), true },
        { QStringLiteral("vless://id@h:0443"), true },
        { QStringLiteral("vless://id@h:-1"), true },
        { QStringLiteral("vless://id@h:99999999999999999999"), false },
        { QStringLiteral("vless://id@h:443/path?x=1"), true },
        { QStringLiteral("vless://id@[::1]:443/x"), false },
        { QStringLiteral("vless://id@[]:443"), false },
        { QStringLiteral("vless://id@h]:443"), false },
        { QStringLiteral("vless://a@b@h:1"), true },
        { QStringLiteral("vless://   @h:443"), true },
        { QStringLiteral("vless://id@:443"), false },
        { QStringLiteral("vless://id@h"), false },
        { QStringLiteral("trojan://pw@h:1#100%"), true },
        { QStringLiteral("trojan://pw@h:1#%C3%28"), true },
        { QStringLiteral("trojan://pw@h:1#My+server%20%26%20VIP"), true },
        { QStringLiteral("trojan://pw@h:1#Москва 1 &Premium"), true },
        { QStringLiteral("trojan://pw@h:1#DE:Berlin &обычные"), true },
        { QStringLiteral("trojan://pw@h:1#İS: x"), true },
        { QStringLiteral("trojan://pw@h:1#%20%26%20"), true },
        { QStringLiteral("trojan://pw@h%C3%84:1#") + lone, true },
        { QStringLiteral("trojan://p") + lone + QStringLiteral("@h:1#%41") + lone, true },
        { QStringLiteral("ss://YWVzLTI1Ni1nY206cHc=@h:1#a"), true },
        { QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@h:1"), true },
        { QStringLiteral("ss://aes-256-gcm:pw@h:1"), true },
        { QStringLiteral("ss://aes-256-gcm%3Ap%2Bw@h:1"), true },
        { QStringLiteral("ss://aes-256-gcm:p+w@h:1"), true },
        { QStringLiteral("ss://2022-blake3-aes-128-gcm%3Akey%3D@[2001:db8::1]:8388#jp%3A%20Tokyo"), true },
        { QStringLiteral("ss://2022-blake3-aes-128-gcm:key=@h:1"), true },
        { QStringLiteral("ss://") + QString::fromLatin1(QByteArray("\xFF\xFE:x").toBase64()) + QStringLiteral("@h:1"),
            false },
        { QStringLiteral("ss://") + QString::fromLatin1(QByteArray("nocolon").toBase64()) + QStringLiteral("@h:1"), false },
        { QStringLiteral("ss://") + QString::fromLatin1(QByteArray("\xEF\xBB\xBFm:p").toBase64()) + QStringLiteral("@h:1"),
            true },
        { QStringLiteral("ss://") + QString::fromLatin1(QStringLiteral("метод:пароль").toUtf8().toBase64())
                + QStringLiteral("@h:1"),
            true },
        { QStringLiteral("ss://:pw@h:1"), false },
        { QStringLiteral("vmess://uuid@h:443?type=grpc&security=tls#x+y%20z"), true },
        { QStringLiteral("vmess://uuid@ h :443?aid=&scy=%20&path=%2Fp%20&alpn=h2%2Chttp%2F1.1&headerType=http"), true },
        { QStringLiteral("vmess://uuid@ :443"), false },
        { QStringLiteral("vmess://uuid@h:443?host=a%ZZ&fp=%E2%80%83#%E2%80%83"), true },
        { vmessWs, true },
        { vmessJson(R"({"v":"2","ps":"Сервер &Premium","add":"h","port":8443,"id":"u","net":"ws","path":"\/ws\u0021"})"),
            true },
        { vmessJson(R"({"ps":"\ud83c\udde9\ud83c\uddea de: x","add":" H ","port":"+1","id":" u ","tls":true,"aid":null})"),
            true },
        { vmessJson(R"({"ps":"\ufeffname","add":"h","port":"1","id":"u","sni":"\ufeff\ufeffx"})"), true },
        { vmessJson("{\"ps\":\"\xEF\xBB\xBFname\",\"add\":\"h\",\"port\":\"1\",\"id\":\"u\"}"), true },
        { vmessJson(R"({"ps":"a\"b\\c\b\f\n\r\t\u0000\u001f","add":"h","port":"1","id":"u"})"), true },
        { vmessJson(R"( {"add":"h" , "port" : "1" ,"id":"u","ps":"x","ps":"y"} )") + QStringLiteral("#"), true },
        { vmessJson(R"({"add":"h","port":"1","id":"u"})") + QStringLiteral("#de%3Ax%20%26Y"), true },
        { vmessJson(R"({"add":"h","port":"1","id":"u","ps":"p"})") + QStringLiteral("#a+b"), true },
        { vmessJson(R"({"add":"h","port":"1","id":"u","aid":-0})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","aid":1.0})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","aid":1e3})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","aid":01})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","aid":-12})"), true },
        { vmessJson(R"({"add":"h","port":443,"id":"u","aid":123456789012345678901})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","extra":{"a":[1,2]}})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","path":["/a"]})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","p\u0073":"escaped key"})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","ps":"\ud800"})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u","ps":"\udc00x"})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u"} x)"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"u",})"), false },
        { vmessJson(R"([{"add":"h","port":"1","id":"u"}])"), false },
        { vmessJson(R"({})"), false },
        { vmessJson(R"({"add":"h","port":"1","id":"  "})"), true },
        { vmessJson(R"({"add":"  ","port":"1","id":"u"})"), false },
        { vmessJson(R"({"add":"h","port":"x","id":"u"})"), false },
        { vmessJson("{\"add\":\"h\",\"port\":\"1\",\"id\":\"u\",\"ps\":\"\xC0\x80\"}"), false },
        { vmessJson("{\"add\":\"h\",\"port\":\"1\",\"id\":\"u\",\"ps\":\"\xED\xA0\x80\"}"), false },
        { vmessJson("{\"add\":\"h\",\"port\":\"1\",\"id\":\"u\",\"ps\":\"\xF4\x90\x80\x80\"}"), false },
        { vmessJson("{\"add\":\"h\",\"port\":\"1\",\"id\":\"u\",\"ps\":\"\xF0\x9F\x87\xA9\"}"), true },
        { vmessJson("{\"add\":\"h\",\"port\":\"1\",\"id\":\"u\",\"ps\":\"a\tb\"}"), false },
        { QStringLiteral("vmess://not base64!"), false },
    };
    // The label belongs to the second row, so the lookup of nodes is compared on both ways too.
    // Its blanks and capital letters have to be cleaned up the same way by each.
    const ServerNodes nodes { { QStringLiteral("trojan://pw@h:443"), QStringLiteral(" Node-B ") } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        LinkScan scan;
        EXPECT_EQ(scan.read(c.link), c.inPlace);

        // Both start with the same value, so a difference below comes from the two calls.
        ServerCatalog::Outcome outcome = ServerCatalog::Outcome::mapped;
        ServerCatalog::Outcome expectedOutcome = ServerCatalog::Outcome::mapped;
        // The way a catalogue load takes, reading in place where it can.
        const auto server = ServerCatalog::map(c.link, nodes, &outcome);
        // The reference: the same link read through ConfigLink from the start.
        const auto expected = ServerCatalog::mapThroughConfigLink(c.link, nodes, &expectedOutcome);
        // Compared before looking at the servers, so links that give none must also agree on the
        // reason, which decides whether a warning is due.
        EXPECT_EQ(outcome, expectedOutcome);
        // Past this ASSERT either both have a server or neither has, so the next check covers the
        // two pointers at once.
        ASSERT_EQ(server.has_value(), expected.has_value());
        if (!server)
            continue;
        // The fields are compared one by one so that a failure names the one that differs.
        EXPECT_EQ(server->id(), expected->id());
        EXPECT_EQ(server->node(), expected->node());
        EXPECT_EQ(server->countryCode(), expected->countryCode());
        EXPECT_EQ(server->name(), expected->name());
        EXPECT_EQ(server->category(), expected->category());
        EXPECT_EQ(server->host(), expected->host());
        // The canonical link matters most here, as it is what gets stored and what the node labels
        // are keyed by.
        EXPECT_EQ(server->configUrl(), expected->configUrl());
    }
}

// The flat reading of a vmess payload gives what the general JSON reader gives, or leaves it.
TEST(VmessPayload, FlatReadingAgreesWithTheGeneralReader)
{
    // Good and broken payloads side by side: escapes, byte-order marks, numbers at the edges of
    // what fits, repeated members, a nested object before or after a plain value, and text cut off
    // in the middle.
    const QByteArray payloads[] = {
        R"({"ps":"a","add":"h","port":443,"id":"u","tls":false,"sni":null,"alpn":true})",
        R"({"ps":"\u0421\/\ud83d\ude00","port":-5,"port":"7"})",
        R"({"ps":"\ufeff\ufeffx","add":"\u00e9"})",
        "{\"ps\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\"}",
        R"({"ps":1.5})",
        R"({"ps":-0})",
        R"({"ps":18446744073709551615})",
        R"({"ps":"x","ps":{"a":1}})",
        R"({"ps":{"a":1},"ps":"x"})",
        R"({"ps":"\u00"})",
        R"({"ps":"\x"})",
        R"({"ps":"x")",
        R"({"ps":tru})",
        R"({"ps":nul)",
        R"({"ps" "x"})",
        R"({,})",
        R"({})",
        "\xEF\xBB\xBF{\"ps\":\"x\"}",
        "{\"ps\":\"\xE2\x82\"}",
        R"("x")",
        "",
    };
    for (const QByteArray &json : payloads) {
        SCOPED_TRACE(json.toStdString());
        // Compares the whole results, so a payload that the general reader refuses must be refused
        // here too; a flat reader that was more tolerant would let broken links in.
        EXPECT_EQ(VmessPayload::read(json), VmessPayload::readGenerally(json));
    }
    VmessPayload::Views views;
    QVarLengthArray<char, 1024> scratch;
    // Calls the flat reader directly and asks for success, because read() would hide a refusal
    // behind the general reader. The payload is the second row of the table, so that row has to
    // stay in its place.
    ASSERT_TRUE(VmessPayload::readFlat(payloads[1], views, scratch));
    // Covers three escapes in one value: a letter given by its code, an escaped slash and a
    // surrogate pair that must join into one character.
    EXPECT_EQ(QString::fromUtf8(views[0]), QStringLiteral("С/😀"));
    // The payload gives the port twice, first as -5 and then as "7"; the later member replaces the
    // earlier one.
    EXPECT_EQ(QString::fromUtf8(views[2]), QStringLiteral("7"));
}

// A new name replaces just the name inside the remark. The country and category around it are
// taken from the old remark and written back, so the server stays in its group.
TEST(ServerMapper, RenamingKeepsCountryAndCategory)
{
    // The remark is rebuilt without the blanks of the old one, so "de: Frankfurt &Premium" turns
    // into "de:Berlin&Premium".
    const struct
    {
        const char *name;
        QString rawRemark;
        QString newName;
        QString remark; // of the renamed link
        QString category;
    } cases[] = {
        { "country and category kept", QStringLiteral("de%3A%20Frankfurt%20%26Premium"), QStringLiteral("Berlin"),
            QStringLiteral("de:Berlin&Premium"), QStringLiteral("Premium") },
        { "plain name", QStringLiteral("Tokyo"), QStringLiteral("Osaka"), QStringLiteral("Osaka"),
            Server::regularCategory },
        { "a name with & stays regular", QStringLiteral("Tokyo"), QStringLiteral("A&B"),
            QStringLiteral("A&B&") + Server::regularCategory, Server::regularCategory },
        { "no remark before", QString(), QStringLiteral("New"), QStringLiteral("New"), Server::regularCategory },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a whole link, not a server; it is read back below to see what the
        // catalogue would make of it.
        const auto renamed = ServerMapper::withDisplayName(vless(QStringLiteral("h"), 1, c.rawRemark), c.newName);
        ASSERT_TRUE(renamed);
        EXPECT_EQ(ConfigLink::parse(*renamed)->remark(), c.remark);
        const auto server = ServerMapper::fromConfigUrl(*renamed);
        // This is what the added category protects: "A&B" written alone would read back as the
        // name "A" in a category "B". With the regular category behind it the last "&" is the one
        // that splits, and the name stays whole.
        EXPECT_EQ(server->category(), c.category);
    }
    // The same name on a server that already has a category: "Premium" takes the place behind the
    // last "&", so nothing more has to be added.
    EXPECT_EQ(
        ServerMapper::fromConfigUrl(
            *ServerMapper::withDisplayName(
                vless(QStringLiteral("h"), 1, QStringLiteral("de%3A%20Frankfurt%20%26Premium")), QStringLiteral("A&B")))
            ->name(),
        QStringLiteral("A&B"));

    // The upper-case host lets the canonical form be told from a lower-cased one.
    const QString link = vless(QStringLiteral("H"), 1, QStringLiteral("Old"));
    // An empty name is no rename: the link comes back in canonical form with its old remark.
    EXPECT_EQ(ServerMapper::withDisplayName(link, QString()), ServerMapper::canonical(link));
    // A link that cannot be read gives no value, so a caller has to check before storing the
    // result.
    EXPECT_FALSE(ServerMapper::withDisplayName(QStringLiteral("vless://nothing"), QStringLiteral("x")));
}

// canonical() gives a text for whatever it is handed. Text that is no link comes back unchanged,
// so a stored entry is not lost for being unreadable.
TEST(ServerMapper, CanonicalLeavesUnreadableTextAlone)
{
    EXPECT_EQ(ServerMapper::canonical(QStringLiteral("vless://broken")), QStringLiteral("vless://broken"));
    EXPECT_EQ(ServerMapper::canonical(QStringLiteral("ss://aes-256-gcm:pw@h:1")),
        QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@h:1"));
}

TEST(LinkCodec, Base64InEitherAlphabetWithOrWithoutPadding)
{
    // Padding may be missing or complete, nothing between: "aGk" needs one "=", so one is accepted
    // and two are not. A single character left over after groups of four, as in "a" or "aGVsb",
    // carries 6 bits and cannot make a byte. Empty text is refused as well.
    const struct
    {
        const char *text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        { "aGVsbG8=", QByteArray("hello") },
        { "aGVsbG8", QByteArray("hello") },
        { "aGk", QByteArray("hi") },
        { "aGk=", QByteArray("hi") },
        { "aGk==", std::nullopt },
        { "aGk===", std::nullopt },
        { "a", std::nullopt },
        { "aGVsb", std::nullopt },
        { "-_-_", QByteArray("\xfb\xff\xbf", 3) },
        { "+/+/", QByteArray("\xfb\xff\xbf", 3) },
        { "-/+_", QByteArray("\xfb\xff\xbf", 3) },
        { "aG=k", std::nullopt },
        { "aGk*", std::nullopt },
        { "aG k", std::nullopt },
        { "aGk%", std::nullopt },
        { "a%3Ab", std::nullopt },
        { "aGVsbG8=aGk", std::nullopt },
        { "aGk\n", std::nullopt },
        { "", std::nullopt },
    };
    // Both alphabets may even be mixed in one text: "-_-_", "+/+/" and "-/+_" give the same three
    // bytes FB FF BF.
    for (const auto &c : cases)
        EXPECT_EQ(LinkCodec::decodeBase64(QString::fromLatin1(c.text)), c.bytes) << c.text;
    // Non-ASCII text is no base64 either.
    EXPECT_FALSE(LinkCodec::decodeBase64(QStringLiteral("aGé=")));

    for (const QByteArray &bytes : { QByteArray(), QByteArray("h"), QByteArray("hi"), QByteArray("hey"),
             QByteArray("\xfb\xff\xbf\x00\x01", 5) }) {
        // Qt's own encoder is the reference. The samples of one, two and three bytes need two, one
        // and no padding characters, and the last one holds a zero byte that must not end the
        // text.
        EXPECT_EQ(LinkCodec::encodeBase64(bytes), QString::fromLatin1(bytes.toBase64()));
        // With the second argument set, the output is the form used in canonical shadowsocks
        // links: "-" and "_" in the alphabet and no padding.
        EXPECT_EQ(LinkCodec::encodeBase64(bytes, true),
            QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    }
}

// Encoding and decoding of one part of a link, working on its UTF-8 bytes. Decoding gives no value
// on failure, so that callers such as the remark reader can fall back to the raw text.
TEST(LinkCodec, PercentCodingOfComponents)
{
    // One character may take several escapes: "é" becomes two and the emoji four. The marks at the
    // end of the sample are left alone, as the renaming test above relies on for "(1)*".
    EXPECT_EQ(LinkCodec::percentEncode(QStringLiteral("a b&c=d/é😀!*'()-_.~")),
        QStringLiteral("a%20b%26c%3Dd%2F%C3%A9%F0%9F%98%80!*'()-_.~"));
    // A "+" is not turned into a space at this level, and letters that were never encoded pass
    // through, so "+é" comes out as it went in.
    EXPECT_EQ(LinkCodec::decodeComponent(QStringLiteral("a%20b%26c%3Dd%2F%C3%A9%F0%9F%98%80+é")),
        QStringLiteral("a b&c=d/é😀+é"));
    // Bad escapes and bytes that are no UTF-8 do not decode.
    for (const char *text : { "%", "%4", "%zz", "%C3", "%FF", "a%C3%28" })
        EXPECT_FALSE(LinkCodec::decodeComponent(QString::fromLatin1(text))) << text;
}
