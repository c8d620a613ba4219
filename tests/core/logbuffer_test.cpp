/*
 * Checks the in-memory log buffer: how a line's leading tag decides its source, what is stored and
 * in which form, and when old entries leave. The tests write through `record`, `session` or the
 * program's logger and then compare the entries that `snapshot` returns, oldest first. They all
 * share one process-wide buffer, so the fixture resets it before and after each test. The fixture
 * also replaces the clock with a variable, which lets a test move time by assigning to it instead
 * of waiting.
 */
#include "app/services/logging/applogbuffer.h"
#include "base/logservice.h"
#include "support/eventloop.h"

#include <corvane/buildsettings.h>

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace corvane;

namespace {

// Tests that pass time write to `nowUs`; the others stay at the fixed moment, so their entries
// share one timestamp.
class LogBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        buffer.resetForTests();
        // 14:03:07 local time today, so time labels are predictable.
        const QDateTime at(QDate::currentDate(), QTime(14, 3, 7));
        // The buffer's clock counts microseconds while Qt gives milliseconds, hence the factor
        // 1000.
        nowUs = at.toMSecsSinceEpoch() * 1000;
        // The lambda reads `nowUs` at each call, so a later assignment takes effect at once. It
        // captures the fixture, which lives shorter than the buffer.
        buffer.setClockForTests([this] { return nowUs; });
    }
    void TearDown() override { buffer.resetForTests(); }

    // A reference to the singleton, not a copy: anything left in it would be visible to the next
    // test.
    AppLogBuffer &buffer = AppLogBuffer::instance();
    qint64 nowUs = 0;
};

// One row of the classification table: the raw line, then the source and the remaining text
// expected for it.
struct ClassifyCase
{
    // Held as UTF-8 bytes and converted with `fromUtf8` when compared, so the row can also be
    // streamed into a failure message as it is.
    const char *message;
    AppLogSource source;
    const char *text;
};

} // namespace

TEST_F(LogBufferTest, ClassifiesByLeadingTag)
{
    // The first closing bracket ends the tag, so "[VPN] a ] b" leaves "a ] b". A second tag picks
    // the source only behind "[Tunnel Desktop]", only when a space follows it, and it stays in the
    // text; "[xray]started" therefore remains a connection line. Tags are case sensitive, and a
    // line with nothing but blanks after its tag keeps its whole text, so that it does not become
    // empty.
    const ClassifyCase cases[] = {
        {"[Tunnel] Initializing TunnelService", AppLogSource::connection, "Initializing TunnelService"},
        {"[Tunnel Desktop] [xray] started", AppLogSource::xray, "[xray] started"},
        {"[Tunnel Desktop] [sing-box] started", AppLogSource::tunnel, "[sing-box] started"},
        {"[Tunnel Desktop] [VPN] [xray] stopped", AppLogSource::connection, "[VPN] [xray] stopped"},
        {"[Tunnel Desktop] [xray]started", AppLogSource::connection, "[xray]started"},
        {"[DI] [xray] not a core line", AppLogSource::app, "[xray] not a core line"},
        {"[Connect] dialing", AppLogSource::connection, "dialing"},
        {"[DI] Dependencies initialized", AppLogSource::app, "Dependencies initialized"},
        {"Remote Config fetch failed", AppLogSource::app, "Remote Config fetch failed"},
        {"[Tunnel]", AppLogSource::connection, "[Tunnel]"},
        {"[Tunnel]   ", AppLogSource::connection, "[Tunnel]   "},
        {"Tunnel without brackets", AppLogSource::app, "Tunnel without brackets"},
        {"[tunnel] lower case", AppLogSource::app, "lower case"},
        {"[VPN] a ] b", AppLogSource::app, "a ] b"},
        {"[no closing bracket", AppLogSource::app, "[no closing bracket"},
        {"[] empty tag", AppLogSource::app, "empty tag"},
    };
    for (const ClassifyCase &c : cases) {
        const auto got = AppLogBuffer::classify(QString::fromUtf8(c.message));
        EXPECT_EQ(got.source, c.source) << c.message;
        EXPECT_EQ(got.text, QString::fromUtf8(c.text)) << c.message;
    }
}

// Every area the program logs under, and the chip its lines land under.
TEST_F(LogBufferTest, EveryLogAreaLandsUnderItsSource)
{
    // Rows are keyed by the address of the area object. Areas with similar names can differ in
    // source: `tunnel` lands under app, `tunnelTagged` under connection. A new area needs a row
    // here, or the test stops at it.
    const std::pair<const LogArea *, AppLogSource> expected[] = {
        {&lc::app, AppLogSource::app},
        {&lc::startup, AppLogSource::app},
        {&lc::startupDi, AppLogSource::app},
        {&lc::startupCore, AppLogSource::app},
        {&lc::lifecycle, AppLogSource::app},
        {&lc::theme, AppLogSource::app},
        {&lc::ui, AppLogSource::app},
        {&lc::crash, AppLogSource::app},
        {&lc::cloud, AppLogSource::app},
        {&lc::remoteConfig, AppLogSource::app},
        {&lc::update, AppLogSource::app},
        {&lc::ads, AppLogSource::app},
        {&lc::adsTagged, AppLogSource::app},
        {&lc::deeplink, AppLogSource::app},
        {&lc::deeplinkTagged, AppLogSource::app},
        {&lc::links, AppLogSource::app},
        {&lc::keys, AppLogSource::app},
        {&lc::catalogue, AppLogSource::app},
        {&lc::catalogueTagged, AppLogSource::app},
        {&lc::priority, AppLogSource::app},
        {&lc::fastest, AppLogSource::app},
        {&lc::fastestTagged, AppLogSource::app},
        {&lc::routing, AppLogSource::app},
        {&lc::ping, AppLogSource::app},
        {&lc::pingProbe, AppLogSource::app},
        {&lc::traffic, AppLogSource::app},
        {&lc::history, AppLogSource::app},
        {&lc::vpn, AppLogSource::app},
        {&lc::tunnel, AppLogSource::app},
        {&lc::tunnelTagged, AppLogSource::connection},
        {&lc::tunnelProbe, AppLogSource::app},
        {&lc::engine, AppLogSource::connection},
        {&lc::engineTun, AppLogSource::connection},
        {&lc::engineXray, AppLogSource::xray},
        {&lc::engineSingBox, AppLogSource::tunnel},
        {&lc::engineDns, AppLogSource::connection},
        {&lc::engineProbe, AppLogSource::connection},
        {&lc::engineVpn, AppLogSource::connection},
        {&lc::engineRecovery, AppLogSource::connection},
    };
    for (const LogArea *area : lc::every()) {
        // Looks the row up by identity, since two areas could decorate a line alike.
        const auto row = std::find_if(std::begin(expected), std::end(expected), [&](const auto &r) { return r.first == area; });
        const QString line = area->decorate(QStringLiteral("a line"));
        // Has to stop the test here, because `row->second` is read further down and must not be
        // the end iterator.
        ASSERT_NE(row, std::end(expected)) << "no row for the area of " << line.toStdString();
        // Starting from an empty buffer for each area means that exactly one entry can be expected
        // below. The sink is added again after each reset, and the line takes the logger's route
        // instead of calling `record` directly.
        buffer.resetForTests();
        logger().addSink(&buffer);
        logger().info(*area, QStringLiteral("a line"));
        const auto entries = buffer.snapshot();
        ASSERT_EQ(entries.size(), 1) << line.toStdString();
        EXPECT_EQ(entries[0].source, row->second) << line.toStdString();
    }
    // The loop shows that each listed area has a row; equal sizes then show that no row is left
    // over for an area the list lacks.
    EXPECT_EQ(std::size(expected), lc::every().size());
}

TEST_F(LogBufferTest, RecordAppendsTheErrorText)
{
    // The tag is removed from the message, and the error text is joined to the rest with " — ".
    buffer.record(AppLogLevel::warning, QStringLiteral("[Connect] handshake failed"),
                  ErrorInfo::fromText(QStringLiteral("timed out")));
    const auto entries = buffer.snapshot();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].source, AppLogSource::connection);
    EXPECT_EQ(entries[0].message, QStringLiteral("handshake failed — timed out"));
    EXPECT_FALSE(entries[0].isSession);
}

TEST_F(LogBufferTest, KeepsTheNewest2000)
{
    // Writes "0" to "2000", one more than fits, so just "0" has to go. The clock stands still, so
    // age plays no part in it.
    for (int i = 0; i < 2001; ++i)
        buffer.record(AppLogLevel::info, QString::number(i));
    const auto entries = buffer.snapshot();
    ASSERT_EQ(entries.size(), 2000);
    EXPECT_EQ(entries.front().message, QStringLiteral("1"));
    EXPECT_EQ(entries.back().message, QStringLiteral("2000"));
}

TEST_F(LogBufferTest, EvictsByAgeOnlyOnInsertion)
{
    // The first entry is stamped `start` and the second one microsecond later, which puts them on
    // either side of the cut-off used below.
    const qint64 start = nowUs;
    buffer.record(AppLogLevel::info, QStringLiteral("too old"));
    nowUs = start + 1;
    buffer.record(AppLogLevel::info, QStringLiteral("exactly at cut-off"));

    // Three hours later nothing has been inserted: the old entries are still there.
    nowUs = start + 3LL * 3600 * 1000000;
    // Asking for the length must not evict anything, however far the clock has moved.
    EXPECT_EQ(buffer.length(), 2);

    // Next insertion with the cut-off exactly at the second entry.
    nowUs = start + 1 + AppLogBuffer::maxAgeUs;
    // The cut-off is now minus `maxAgeUs`, here `start + 1`. The entry stamped `start` is older
    // and goes; the one stamped exactly `start + 1` stays, so the limit is inclusive.
    buffer.record(AppLogLevel::info, QStringLiteral("new"));
    const auto entries = buffer.snapshot();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].message, QStringLiteral("exactly at cut-off"));
    EXPECT_EQ(entries[1].message, QStringLiteral("new"));
}

TEST_F(LogBufferTest, PlainTextForms)
{
    buffer.session(QStringLiteral("app start"));
    buffer.record(AppLogLevel::info, QStringLiteral("[DI] Dependencies initialized"));
    buffer.record(AppLogLevel::warning, QStringLiteral("[Tunnel] slow"));
    const auto entries = buffer.snapshot();
    ASSERT_EQ(entries.size(), 3);
    // A session divider has no level or source column. In the other forms the level is padded to 7
    // characters and the source to 10, each followed by a space, so that the messages line up.
    EXPECT_EQ(entries[0].toPlainText(), QStringLiteral("14:03:07  —— app start ——"));
    EXPECT_EQ(entries[1].toPlainText(), QStringLiteral("14:03:07  INFO    app        Dependencies initialized"));
    EXPECT_EQ(entries[2].toPlainText(), QStringLiteral("14:03:07  WARNING connection slow"));
}

TEST_F(LogBufferTest, ClearEmptiesAndRaisesRevisionOnce)
{
    buffer.record(AppLogLevel::info, QStringLiteral("x"));
    int seen = 0;
    // Connected after the first `record`, so only changes from here on are counted. The lambda
    // refers to a local variable while the buffer outlives the test, which is why the connection
    // is cut again below.
    auto c = QObject::connect(&buffer, &AppLogBuffer::revisionChanged, [&seen](int) { ++seen; });
    const int before = buffer.revision();
    buffer.clear();
    QObject::disconnect(c);
    EXPECT_TRUE(buffer.snapshot().isEmpty());
    // The number and the signal are checked separately: one step up, announced once, even though a
    // whole list was dropped.
    EXPECT_EQ(buffer.revision(), before + 1);
    EXPECT_EQ(seen, 1);
}

TEST_F(LogBufferTest, AppStartWritesDividerThenLaunchLine)
{
    // An ordinary line logged ahead of the start, so the divider is expected at index 1 and the
    // launch line at index 2.
    logger().info(lc::app, QStringLiteral("[DI] Initializing dependencies"));
    // The result arrives asynchronously, so the entries may be read only after this wait.
    test::await(buffer.recordAppStart());
    const auto entries = buffer.snapshot();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[1].isSession);
    EXPECT_EQ(entries[1].message, QStringLiteral("app start"));
    EXPECT_EQ(entries[2].source, AppLogSource::app);
    EXPECT_EQ(entries[2].message, QStringLiteral("Corvane VPS %1+%2 (%3) launched")
                                      .arg(QString::fromUtf8(build::version), QString::fromUtf8(build::buildNumber),
                                           QString::fromUtf8(build::appId)));
}

TEST_F(LogBufferTest, ClearingNativeLogsIsHarmlessWithoutANativeSide)
{
    // There is nothing to compare: the test passes when the wait comes to its end.
    test::await(buffer.clearNativeLogs());
    SUCCEED();
}
