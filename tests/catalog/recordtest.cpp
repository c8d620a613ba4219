// The stored catalogue record, its JSON, the traffic quota and the core version header value.

#include "catalogtestsupport.h"

#include "app/data/coreversion.h"
#include "app/data/storedsubscription.h"
#include "app/data/trafficquota.h"
#include "base/untrustedjson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace corvane;
using namespace catalogtest;
using Json = StoredSubscription::Json;

// The dumped text is compared whole, so member order is part of the stored format: moving or
// renaming a member in toJson breaks this test even if reading still works.
TEST(StoredSubscription, WritesMembersInTheStoredOrderAndReadsThemBack)
{
    // The limit is given and the used count is absent, so the two byte counts show both forms,
    // 1024 and null. The node map is given z first and must come out in key order, a-link before
    // z-link.
    const StoredSubscription record({ vless(QStringLiteral("a.example")), trojan(QStringLiteral("b.example")) },
        QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5, 6), Qt::UTC), SubscriptionSource::subscription,
        QStringLiteral("https://sub.example/k/1"), 1024, std::nullopt,
        { { QStringLiteral("z-link"), QStringLiteral("z") }, { QStringLiteral("a-link"), QStringLiteral("a") } });
    const std::string text = record.toJson().dump();
    EXPECT_EQ(text,
        R"({"expires_at":"2030-01-02T03:04:05.006Z","source":"subscription",)"
        R"("source_url":"https://sub.example/k/1","servers":[")"
            + vless(QStringLiteral("a.example")).toStdString() + R"(",")"
            + trojan(QStringLiteral("b.example")).toStdString()
            + R"("],"traffic_limit_bytes":1024,"traffic_used_bytes":null,)"
              R"("server_nodes":{"a-link":"a","z-link":"z"}})");
    // Reading its own output must give an equal record, so nothing the writer emits may be lost or
    // normalised on the way back.
    EXPECT_EQ(StoredSubscription::fromJsonText(QByteArray::fromStdString(text)), record);

    // With no optional values the members are still written, as null, [] or {}, rather than left
    // out. Midnight keeps its three millisecond digits.
    const StoredSubscription manual({}, QDateTime(QDate(2030, 1, 2), QTime(0, 0), Qt::UTC), SubscriptionSource::manual,
        std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(manual.toJson().dump(),
        R"({"expires_at":"2030-01-02T00:00:00.000Z","source":"manual","source_url":null,)"
        R"("servers":[],"traffic_limit_bytes":null,"traffic_used_bytes":null,)"
        R"("server_nodes":{}})");
}

// Two policies meet here. A wrong root, list, date or source type throws SubscriptionFormatError,
// while odd values inside a well-formed record are dropped or replaced by a default.
TEST(StoredSubscription, ReadingIsStrictAboutShapeAndLenientAboutContent)
{
    const struct
    {
        const char *json;
        const char *failure;
    } broken[] = {
        { R"({"expires_at":"2030-01-01T00:00:00Z","source":"manual"})", "Subscription servers must be a list" },
        { R"({"servers":{},"expires_at":"2030-01-01T00:00:00Z","source":"manual"})",
            "Subscription servers must be a list" },
        { R"({"servers":[],"expires_at":5,"source":"manual"})", "Subscription expires_at must be a string" },
        { R"({"servers":[],"expires_at":"soon","source":"manual"})", "Subscription expires_at is not a date: soon" },
        { R"({"servers":[],"expires_at":"2030-01-01T00:00:00Z"})", "Subscription source must be a string" },
        { R"({"servers":[],"expires_at":"2030-01-01T00:00:00Z","source":1})", "Subscription source must be a string" },
        { "5", "Subscription root must be an object" },
        { "[1,]", "Stored subscription is not valid JSON (byte 4)" },
        // A lone surrogate could not be written back the same.
        { R"({"servers":["vless://id@h:1#\ud800"],"expires_at":"2030-01-01T00:00:00Z","source":"manual"})",
            "Stored subscription is not valid JSON (byte 35)" },
    };
    for (const auto &b : broken) {
        try {
            StoredSubscription::fromJsonText(QByteArray(b.json));
            // Reached only if the read did not throw. Without it, a text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "read: " << b.json;
        } catch (const SubscriptionFormatError &e) {
            EXPECT_STREQ(e.what(), b.failure);
        }
    }

    // One record with many odd values that must still be read. Its expiry is a bare date, which is
    // accepted too.
    const auto record = StoredSubscription::fromJsonText(QByteArray(
        R"({"servers":["socks://x@h:1",7,null,"VLESS://id@h:1","https://not.a.link"],"expires_at":"2030-01-01",)"
        R"("source":"elsewhere","source_url":"","traffic_limit_bytes":"12","traffic_used_bytes":-1,)"
        R"("server_nodes":{"a":" Node ","b":"  ","c":3}})"));
    // Of five entries one survives: the number, the null and the links with other schemes are
    // skipped without an error. The scheme is matched without regard to case, and the link keeps
    // its spelling.
    EXPECT_EQ(record.servers(), QStringList { QStringLiteral("VLESS://id@h:1") });
    // A source that is a string but not a known one falls back to manual; a missing or non-string
    // source throws, as in the table above.
    EXPECT_EQ(record.source(), SubscriptionSource::manual);
    EXPECT_FALSE(record.sourceUrl());
    // A count written as a string is still read, so "12" gives 12, while the negative used count
    // below becomes no value rather than 0.
    EXPECT_EQ(record.trafficLimitBytes(), 12);
    EXPECT_FALSE(record.trafficUsedBytes());
    // Node names are trimmed, so " Node " becomes "Node". The blank name and the number lose their
    // entries instead of failing the record.
    EXPECT_EQ(record.serverNodes(), (ServerNodes { { QStringLiteral("a"), QStringLiteral("Node") } }));

    // A server_nodes value of the wrong shape reads as an empty map, unlike servers, where the
    // wrong shape is an error.
    EXPECT_TRUE(StoredSubscription::fromJsonText(QByteArray(R"({"servers":[],"expires_at":"2030-01-01T00:00:00Z",)"
                                                         R"("source":"manual","server_nodes":[1]})"))
                    .serverNodes()
                    .isEmpty());
}

TEST(StoredSubscription, ReadsEscapedCharactersOutsideTheBasicPlane)
{
    const auto record = StoredSubscription::fromJsonText(QByteArray(
        R"({"servers":["vless://id@h:1#\ud83d\ude00","trojan://p@h:2#\u00e9"],"expires_at":"2030-01-01T00:00:00Z",)"
        R"("source":"manual"})"));
    EXPECT_EQ(record.servers(),
        (QStringList { QStringLiteral("vless://id@h:1#\U0001F600"), QStringLiteral("trojan://p@h:2#\u00e9") }));
}

namespace {

// The outcome of one way of reading a stored text: the record, or the error's message.
template <typename Read>
std::variant<StoredSubscription, std::string> outcomeOf(Read read)
{
    try {
        return read();
    } catch (const SubscriptionFormatError &e) {
        // The message is copied because what() points into the exception, which is gone once the
        // handler ends. Another exception type is not caught here and fails the calling test.
        return std::string(e.what());
    }
}

} // namespace

// Compares two readers instead of listing expected results: fromJsonText must give the same record
// or the same error message as fromJsonTextGenerally. A new text can be added without working out
// its outcome.
TEST(StoredSubscription, QuickReadingAgreesWithTheDocumentReader)
{
    // The members other than servers, without braces. They come before servers in the built text,
    // so a repeated member passed as rest comes later than the first one.
    const QByteArray tail = R"("expires_at":"2030-01-01T00:00:00Z","source":"subscription","source_url":"https://s.example/k")";
    // The servers text is inserted unchecked, so it can be malformed on purpose. A rest that adds
    // members must bring its own leading comma: record("[]", ",\"a\":1") ends in
    // "servers":[],"a":1}.
    const auto record = [&](const QByteArray &servers, const QByteArray &rest = {}) {
        return "{" + tail + R"(,"servers":)" + servers + rest + "}";
    };
    // Chosen to need escaping and width: one link has a non-ASCII letter, the other a quote and a
    // backslash, and the limit of 1LL << 40 does not fit in 32 bits.
    const StoredSubscription written({ QStringLiteral("vless://id@h:1#caf\u00e9"), QStringLiteral("trojan://p\"w@h:2#a\\b") },
        QDateTime(QDate(2030, 1, 2), QTime(3, 4), Qt::UTC), SubscriptionSource::subscription,
        QStringLiteral("https://s.example/k"), 1LL << 40, 5, { { QStringLiteral("vless://id@h:1"), QStringLiteral("n1") } });
    // The compact dump of written must stay first, since the last check reads texts[0]. Raw
    // literals pass backslashes on to the JSON reader; the plain literals with \x put those very
    // bytes into the text.
    const QByteArray texts[] = {
        QByteArray::fromStdString(written.toJson().dump()),
        QByteArray::fromStdString(written.toJson().dump(2)),
        record("[]"),
        record(R"([ "vless://id@h:1" , "ss://x@h:2" ])", R"(,"traffic_limit_bytes":12,"server_nodes":{"a":"b"})"),
        // Escapes, raw UTF-8 and the cases left to the document reader.
        record(R"(["vless://id@h:1#\"q\"\\\/\n\t\u00e9\u0000"])"),
        record(R"(["vless://id@h:1#\ud83d\ude00"])"),
        record(R"(["vless://id@h:1#\ud800"])"),
        record("[\"vless://id@h:1#\xC3\xA9\xF0\x9F\x98\x80\"]"),
        record("[\"\xEF\xBB\xBFvless://id@h:1\"]"),
        record("[\"vless://id@h:1#\xEF\xBF\xBF\xEF\xB7\x90\"]"),
        record("[\"vless://id@h:1#\xC0\x80\"]"),
        record("[\"vless://id@h:1#\xED\xA0\x80\"]"),
        record("[\"vless://id@h:1#\x01\"]"),
        record(R"(["vless://id@h:1#\x"])"),
        // Entries that are no links, and lists of other shapes.
        record(R"(["socks://u@h:1",7,null,["vless://a@h:1"],"VLESS://id@h:1"])"),
        record(R"("vless://id@h:1")"),
        record("{}"),
        record("[\"vless://id@h:1\",]"),
        record("[\"vless://id@h:1\""),
        record(R"(["vless://id@h:1"])", R"(,"servers":[])"),
        record(R"(["vless://id@h:1"])", R"(,"source":"manual")"),
        record(R"(["vless://id@h:1"])", R"(,"serv\u0065rs":[])"),
        record(R"(["vless://id@h:1"])", R"(,"server_nodes":{"a":[[[[[[[[[[1]]]]]]]]]]})"),
        record(R"(["vless://id@h:1"])", ",\"server_nodes\":" + QByteArray(70, '[') + QByteArray(70, ']')),
        record(R"(["vless://id@h:1"])", R"(,"traffic_used_bytes":1e400)"),
        record(R"(["vless://id@h:1"])", R"(,"traffic_used_bytes":tru)"),
        record(R"(["vless://id@h:1"])", R"(,"source_url":"\ud800")"),
        record(R"(["vless://id@h:1"])") + " x",
        record(R"(["vless://id@h:1"])") + " \n",
        R"({"servers":["vless://id@h:1"],"expires_at":"year 99999","source":"manual"})",
        R"({"servers":["vless://id@h:1"],"source":"manual"})",
        R"({"servers":["vless://id@h:1"]})",
        "{}",
        "[]",
        "",
        "{\"servers\":[\"vless://id@h:1\"]",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Comparing variants checks the kind of outcome as well as its content, so a record never
        // equals an error, and two errors must agree to the letter, byte position included.
        EXPECT_EQ(outcomeOf([&] { return StoredSubscription::fromJsonText(text); }),
            outcomeOf([&] { return StoredSubscription::fromJsonTextGenerally(text); }));
        // The settings file gives the text as a QString; read as it is, it reads as its UTF-8.
        const QString asText = QString::fromUtf8(text);
        // The reference is asText.toUtf8(), not text: fromUtf8 replaces malformed bytes, so for
        // those cases the two byte strings differ and so may their outcomes.
        EXPECT_EQ(outcomeOf([&] { return StoredSubscription::fromJsonText(asText); }),
            outcomeOf([&] { return StoredSubscription::fromJsonTextGenerally(asText.toUtf8()); }));
    }
    // Text the UTF-8 form cannot hold: lone surrogates go through the general reading too.
    const QString lone = QString::fromUtf8(record(R"(["vless://id@h:1#x"])")).replace(u'x', QChar(0xD800));
    EXPECT_EQ(outcomeOf([&] { return StoredSubscription::fromJsonText(lone); }),
        outcomeOf([&] { return StoredSubscription::fromJsonTextGenerally(lone.toUtf8()); }));
    // The written form reads back as it was written.
    EXPECT_EQ(StoredSubscription::fromJsonText(texts[0]), written);
}

// A count is a whole, non-negative number that fits in qint64, given as a JSON number or as text
// with optional spaces around it. Anything else gives no value instead of an error.
TEST(StoredSubscription, OptionalByteCounts)
{
    const struct
    {
        const char *json;
        // Fractions are cut off, so 1.9 gives 1, but -0.5 gives nothing rather than 0: the sign
        // counts before the cut. 18446744073709551615 is 2^64 - 1, beyond the qint64 maximum of
        // 2^63 - 1, and is refused, not clamped.
        std::optional<qint64> bytes;
    } cases[] = {
        { "1024", 1024 },
        { "0", 0 },
        { R"(" 1024 ")", 1024 },
        { "-5", std::nullopt },
        { R"("-5")", std::nullopt },
        { "1.9", 1 },
        { "-0.5", std::nullopt },
        { "1e300", std::nullopt },
        { "18446744073709551615", std::nullopt },
        { R"("12abc")", std::nullopt },
        { R"("")", std::nullopt },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { "[1]", std::nullopt },
    };
    for (const auto &c : cases) {
        // QJsonDocument holds an array or object at its root, so the bare value is wrapped in a
        // list and taken out again.
        const QJsonArray wrapped = QJsonDocument::fromJson(QByteArray("[") + c.json + "]").array();
        // A mistyped case would parse to an empty array, and at(0) would then test an undefined
        // value instead of the one in the table.
        ASSERT_EQ(wrapped.size(), 1) << c.json;
        EXPECT_EQ(StoredSubscription::parseOptionalBytes(wrapped.at(0)), c.bytes) << c.json;
    }
}

TEST(StoredSubscription, ReadsIsoInstantsInUtc)
{
    // The texts below name this same moment. 06:04:05.600 less the +03:00 offset is 03:04:05.600,
    // and 23:34:05.600 on the first plus 3:30 passes midnight into the second.
    const QDateTime instant(QDate(2030, 1, 2), QTime(3, 4, 5, 600), Qt::UTC);
    for (const char *text : { "2030-01-02T03:04:05.6Z", "2030-01-02T06:04:05.600+03:00", "2030-01-02 03:04:05,6z",
             "20300102T030405.6Z", "2030-01-01T23:34:05.600-0330" })
        EXPECT_EQ(StoredSubscription::parseInstant(QString::fromLatin1(text)), instant) << text;

    // A date without a time means midnight in the machine's own zone, not in UTC. The expected
    // value is computed the same way, so the test holds in whatever zone it runs.
    const QDateTime localMidnight(QDate(2030, 1, 2), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(StoredSubscription::parseInstant(QStringLiteral("2030-01-02")), localMidnight.toUTC());

    // Out-of-range fields are refused rather than rolled over, and text after the zone makes the
    // whole value invalid.
    for (const char *text : { "", "soon", "2030-13-01", "2030-01-02T25:00:00Z", "2030-01-02T03:04:05Zjunk" })
        EXPECT_FALSE(StoredSubscription::parseInstant(QString::fromLatin1(text))) << text;
}

TEST(StoredSubscription, AnExpiryEqualToNowIsExpired)
{
    // The clock is read once and used for both the expiry and the question, so time passing during
    // the test cannot change the result.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const StoredSubscription record({}, now, SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(record.isExpiredAt(now));
    // The record is asked about a moment one millisecond before its expiry, which pins the
    // boundary from the other side.
    EXPECT_FALSE(record.isExpiredAt(now.addMSecs(-1)));
}

// The limit decides the kind: absent means unknown, 0 means unlimited and a positive one means
// limited. A missing or negative used count becomes 0, and with no limit the used figure is
// dropped.
TEST(TrafficQuota, KindsFromTheStoredFigures)
{
    const struct
    {
        std::optional<qint64> limit;
        std::optional<qint64> used;
        // Mind the argument order: the constructor takes used before limit, while fromBytes takes
        // limit before used.
        TrafficQuota quota;
    } cases[] = {
        { std::nullopt, 500, TrafficQuota() },
        { 0, 10, TrafficQuota(TrafficQuotaKind::unlimited, 10, 0) },
        { 0, std::nullopt, TrafficQuota(TrafficQuotaKind::unlimited, 0, 0) },
        { 100, -1, TrafficQuota(TrafficQuotaKind::limited, 0, 100) },
        { 100, 30, TrafficQuota(TrafficQuotaKind::limited, 30, 100) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrafficQuota::fromBytes(c.limit, c.used), c.quota);
    EXPECT_EQ(TrafficQuota::fromSubscription(std::nullopt), TrafficQuota());
    EXPECT_EQ(TrafficQuota().kind(), TrafficQuotaKind::unknown);
}

// Each boundary is tested one byte apart. With exactly 1 GiB of the 10 left the quota is not
// running low; with one byte less it is.
TEST(TrafficQuota, ExhaustedAndRunningLowAtTheirBoundaries)
{
    constexpr qint64 gib = TrafficQuota::bytesPerGiB;
    constexpr qint64 limit = 10 * gib;
    const struct
    {
        TrafficQuota quota;
        // Leaving 5368709 bytes is not yet exhausted, leaving 5368708 is, so a quota counts as
        // exhausted before its last byte is used. An unlimited or unknown quota is not exhausted,
        // however much was used.
        bool exhausted;
        // Exhausted takes over from running low: the rows that are exhausted expect false here.
        bool runningLow;
    } cases[] = {
        { TrafficQuota::fromBytes(limit, limit - gib), false, false },
        { TrafficQuota::fromBytes(limit, limit - gib + 1), false, true },
        { TrafficQuota::fromBytes(limit, limit - 5368709), false, true },
        { TrafficQuota::fromBytes(limit, limit - 5368708), true, false },
        { TrafficQuota::fromBytes(limit, limit + gib), true, false },
        { TrafficQuota::fromBytes(0, limit * 5), false, false },
        { TrafficQuota::fromBytes(std::nullopt, limit * 5), false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quota.remainingBytes());
        EXPECT_EQ(c.quota.isExhausted(), c.exhausted);
        EXPECT_EQ(c.quota.isRunningLow(), c.runningLow);
    }
}

TEST(TrafficQuota, FractionAndLabels)
{
    constexpr qint64 gib = TrafficQuota::bytesPerGiB;
    const TrafficQuota quota = TrafficQuota::fromBytes(2 * gib, gib / 2);
    EXPECT_DOUBLE_EQ(quota.usedFraction(), 0.25);
    EXPECT_EQ(quota.limitLabel(), QStringLiteral("2.00 GiB"));
    EXPECT_EQ(quota.usedLabel(), QStringLiteral("0.50 GiB"));
    EXPECT_EQ(quota.remainingLabel(), QStringLiteral("1.50 GiB"));

    // Use beyond the limit is capped: 3 GiB of 1 gives a fraction of 1.0, not 3.0, and leaves 0
    // bytes, not a negative number.
    EXPECT_DOUBLE_EQ(TrafficQuota::fromBytes(gib, 3 * gib).usedFraction(), 1.0);
    EXPECT_EQ(TrafficQuota::fromBytes(gib, 3 * gib).remainingBytes(), 0);
    // An unlimited quota reports a full fraction and 0 bytes remaining, although it is not
    // exhausted. Callers need the kind or isExhausted() to tell it from a used-up one.
    EXPECT_DOUBLE_EQ(TrafficQuota::fromBytes(0, gib).usedFraction(), 1.0);
    EXPECT_DOUBLE_EQ(TrafficQuota().usedFraction(), 0.0);
    EXPECT_EQ(TrafficQuota::fromBytes(0, gib).remainingBytes(), 0);
    EXPECT_EQ(TrafficQuota::formatGiB(-5), QStringLiteral("0.00 GiB"));
    // The label rounds and has no thousands separator. gib / 100 is cut to 10737418 bytes, just
    // under 0.01 GiB, so truncating the label would give 1234.00.
    EXPECT_EQ(TrafficQuota::formatGiB(gib * 1234 + gib / 100), QStringLiteral("1234.01 GiB"));
}

TEST(CoreVersion, TakesTheVersionFromTheBuiltInText)
{
    // The log buffer is shared by the process; emptying it first makes the count of 1 below refer
    // to this test's message alone.
    AppLogBuffer::instance().resetForTests();
    CoreVersion::setSourceForTests(QString());
    EXPECT_EQ(CoreVersion::get(), QStringLiteral("26.10.29"));

    // The text holds two version numbers, and the core's own must be taken, not the one in the
    // brackets.
    CoreVersion::setSourceForTests(QStringLiteral("Xray 1.8.24 (Go 1.22)"));
    EXPECT_EQ(CoreVersion::get(), QStringLiteral("1.8.24"));

    CoreVersion::setSourceForTests(QStringLiteral("dev build"));
    // Text without a version gives no value and is reported in the log once, rather than being
    // passed on as it stands.
    EXPECT_FALSE(CoreVersion::get());
    // The log buffer shows the message without its "[Core]" tag.
    EXPECT_EQ(countLogged(QStringLiteral("unreadable core version \"dev build\"")), 1);
    // The source is static state that outlives this test, so it is set back for the tests that run
    // after it.
    CoreVersion::setSourceForTests(QString());
}

// The check scans characters and does not validate JSON, so texts that would not parse still get
// an answer. An unterminated string hides its brackets to the end of the text.
TEST(UntrustedJson, CountsNestingOutsideStringsOnly)
{
    const struct
    {
        const char *text;
        // Whether the depth goes past 2, the limit used for these rows: [[1]] is exactly 2 and
        // passes, [[[1]]] is 3. Closing brackets lower the depth again, so three separate [[]]
        // still reach only 2.
        bool deeper;
    } cases[] = {
        { R"([[1]])", false },
        { R"([[[1]]])", true },
        { R"(["[[[[", {"a":"}}}"}])", false },
        // Escaped quotes and backslashes do not end a string; its brackets never count.
        { R"(["\"[[[", "\\", [1]])", false },
        { R"(["\\\"[[[\\"])", false },
        { R"(["\\"[[[1]]]])", true },
        { R"(["unterminated [[[[)", false },
        { R"([[]] [[]] [[]])", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(UntrustedJson::nestsDeeperThan(c.text, 2), c.deeper) << c.text;
}
