// The pure parts of the tunnel service: the connection-time text, the routing tags and the
// message for a failed connect.
#include "tunnelservicetestsupport.h"

#include "app/text/applanguagescope.h"
#include "app/text/stringstable.h"
#include "engine/linuxtunnelerror.h"
#include "links/coreunsupportederror.h"
#include "links/linkformaterror.h"

#include <stdexcept>

using namespace corvane;
using namespace std::chrono_literals;

// The text is built from whole seconds, so a part of a second is dropped and never rounded up. Two
// digits are a minimum width, not a limit: the hours field grows past 99 and does not roll over
// into days.
TEST(ConnectionDurationText, HoursMinutesSecondsWithTwoDigitsAtLeast)
{
    struct Case
    {
        std::chrono::milliseconds duration;
        const char *text;
    };
    // The rows sit on both sides of each carry. 3599 s is 59 * 60 + 59 and still shows zero hours,
    // while 3600 s turns over to one. The last row is 360123 s: 360123 / 3600 gives 100 hours, and
    // the remaining 123 s are 2 minutes and 3 seconds.
    const Case cases[] = {
        { 0ms, "00:00:00" },
        { 999ms, "00:00:00" }, // whole seconds only
        { 59s, "00:00:59" },
        { 60s, "00:01:00" },
        { 3599s, "00:59:59" },
        { 3600s, "01:00:00" },
        { 100h + 2min + 3s, "100:02:03" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TunnelService::formatConnectionDuration(c.duration), QString::fromLatin1(c.text))
            << c.duration.count() << " ms";
}

// The result is compared as an ordered list, so a change of tag order fails here as surely as a
// missing tag does. The second "banks" adds nothing to the five tags of the first row. "gaming"
// yields no tag, "ADS" next to "ads" yields no second copy, and an empty selection gives an empty
// list.
TEST(RoutingTags, EachCategorysTagsInStoredOrderEachOnce)
{
    struct Case
    {
        QStringList categories;
        QStringList tags;
    };
    const Case cases[] = {
        { { "banks", "russian", "banks" },
            { "geosite-category-bank-ru", "geosite-tld-ru", "geosite-category-ru", "geosite-mailru", "geoip-ru" } },
        { { "ads", "adult" }, { "geosite-category-ads-all", "geosite-category-porn" } },
        { { "gaming", "ads", "ADS" }, { "geosite-category-ads-all" } },
        { {}, {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TunnelService::singboxRuleSetTagsForCategories(c.categories), c.tags)
            << c.categories.join(u',').toStdString();
}

// A std::exception_ptr can hold errors of unrelated types, which lets one table cover engine
// failures, a plain std::runtime_error and a link error. A new failure kind needs only a new row.
TEST(ConnectFailureMessage, EngineFailuresByPositionOtherErrorsWithTheirTextLinkErrorsWithoutTheLink)
{
    struct Case
    {
        std::exception_ptr error;
        QString message;
    };
    // Denied permission and a failed start share one text on purpose. The detail "x" given with
    // xrayNotReady must not show. The two exit-code rows spell out English sentences, so they hold
    // only while the language in force gives English; the rows that call S:: follow whichever
    // language is set.
    const Case cases[] = {
        { std::make_exception_ptr(DesktopTunnelException(DesktopTunnelFailure::vpnServiceNotInstalled)),
            S::vpnServiceMissing() },
        { std::make_exception_ptr(DesktopTunnelException(DesktopTunnelFailure::vpnPermissionDenied)),
            S::vpnServiceStartFailed() },
        { std::make_exception_ptr(DesktopTunnelException(DesktopTunnelFailure::vpnServiceStartFailed)),
            S::vpnServiceStartFailed() },
        { std::make_exception_ptr(DesktopTunnelException(DesktopTunnelFailure::xrayNotReady, QStringLiteral("x"))),
            S::vpnCoreFailed() },
        { std::make_exception_ptr(DesktopTunnelException(TunnelLoss { .part = TunnelPart::tunCore, .exitCode = 2 })),
            QStringLiteral("Could not connect: the tunnel core stopped (exit code 2)") },
        { std::make_exception_ptr(DesktopTunnelException(TunnelLoss { .part = TunnelPart::proxyCore, .exitCode = 137 })),
            QStringLiteral("Could not connect: the proxy core stopped (exit code 137)") },
        { std::make_exception_ptr(std::runtime_error("sing-box TUN did not come up")),
            S::connectFailed(QStringLiteral("sing-box TUN did not come up")) },
        // Never the link itself: it holds the user's key.
        { std::make_exception_ptr(
              links::LinkFormatError("Unsupported transport", "vless://11111111-2222-3333-4444-555555555555@h:443")),
            S::connectFailed(QStringLiteral("Unsupported transport")) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TunnelService::connectFailureMessage(c.error), c.message);
}

// The required parts are commands, product names and versions, which stay the same in a translated
// sentence, so one list per case serves both languages.
TEST(ConnectFailureMessage, LinuxFailuresSayWhatToDoInBothLanguagesWithoutMacWords)
{
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        QStringList mustName; // in both languages
    };
    // A row with no required parts is still checked for leftover placeholders, for Mac terms and
    // for having its own text.
    const Case cases[] = {
        { "no core", std::make_exception_ptr(LinuxTunnelError(LinuxTunnelFailure::coreMissing)),
            { QStringLiteral("sudo apt install v2ray") } },
        { "no helper", std::make_exception_ptr(LinuxTunnelError(LinuxTunnelFailure::helperMissing)),
            { QStringLiteral("corvane-vps-helper") } },
        { "polkit said no", std::make_exception_ptr(LinuxTunnelError(LinuxTunnelFailure::notAuthorized)), {} },
        { "helper failed", std::make_exception_ptr(LinuxTunnelError(LinuxTunnelFailure::helperFailed, QStringLiteral("nft"))), {} },
        { "unsupported feature",
            std::make_exception_ptr(links::CoreUnsupportedError(links::corefeature::reality, "v2ray 4.34")),
            { QStringLiteral("REALITY"), QStringLiteral("v2ray 4.34"), QStringLiteral("Xray-core") } },
        { "unsupported cipher",
            std::make_exception_ptr(links::CoreUnsupportedError(links::corefeature::shadowsocksCipher, "v2ray 4.34", "rc4-md5")),
            { QStringLiteral("Shadowsocks cipher (rc4-md5)"), QStringLiteral("v2ray 4.34") } },
    };
    const QStringList macWords { QStringLiteral("networksetup"), QStringLiteral("Keychain"),
        QStringLiteral("administrator password"), QStringLiteral("пароль администратора") };
    // The errors are created once and reused. The language counts when the message is made, so it
    // has to be set before the calls in the inner loop.
    for (AppLanguage language : { AppLanguage::english, AppLanguage::russian }) {
        AppLanguageScope::instance().setCurrent(language);
        for (const Case &c : cases) {
            const QString message = TunnelService::connectFailureMessage(c.error);
            SCOPED_TRACE(std::string(c.name) + ": " + message.toStdString());
            // A "%1" or "%2" left in the text means that an argument was not filled in, for
            // instance when one translation has more placeholders than the code supplies.
            EXPECT_FALSE(message.contains(QStringLiteral("%1")) || message.contains(QStringLiteral("%2")));
            for (const QString &part : c.mustName)
                EXPECT_TRUE(message.contains(part));
            for (const QString &word : macWords)
                EXPECT_FALSE(message.contains(word, Qt::CaseInsensitive));
        }
    }
    // The language is held by a process-wide singleton, so without this reset later tests would
    // run in Russian. The checks above are EXPECT and not ASSERT, so a failing one still lets the
    // test get here.
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
    // Each failure has a text of its own.
    QSet<QString> distinct;
    for (const Case &c : cases)
        distinct.insert(TunnelService::connectFailureMessage(c.error));
    // A set keeps equal texts once: if two of the six failures shared a message, the size would be
    // 5. A new row in the table raises this number.
    EXPECT_EQ(distinct.size(), 6);
}

// Each kind of loss must give a filled-in text that differs from the others in the same language,
// so the user can tell which part stopped.
TEST(LossText, EachPartThatCanStopNamesItselfInBothLanguages)
{
    // Both cores stop with code 2, so a "2" in the text shows that the exit code was put in. The
    // helper's text must hold no "2" at all, so wording with that digit in it would fail the check
    // below.
    const TunnelLoss losses[] = {
        { .part = TunnelPart::proxyCore, .exitCode = 2, .lastLines = {} },
        { .part = TunnelPart::tunCore, .exitCode = 2, .lastLines = {} },
        { .part = TunnelPart::privilegedHelper, .exitCode = -1, .lastLines = {} },
    };
    for (AppLanguage language : { AppLanguage::english, AppLanguage::russian }) {
        AppLanguageScope::instance().setCurrent(language);
        // The set starts anew for each language. One shared set would mix English and Russian
        // texts, and a count of 3 would no longer fit.
        QSet<QString> distinct;
        for (const TunnelLoss &loss : losses) {
            const QString text = TunnelService::lossText(loss);
            SCOPED_TRACE(text.toStdString());
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QStringLiteral("%1")));
            // A helper has no exit code of its own to show.
            EXPECT_EQ(text.contains(QStringLiteral("2")), loss.part != TunnelPart::privilegedHelper);
            distinct.insert(text);
        }
        EXPECT_EQ(distinct.size(), 3);
    }
    // Puts the shared language setting back for the tests that run after this one.
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}
