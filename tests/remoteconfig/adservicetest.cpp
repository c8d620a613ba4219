// The get-a-key button's configuration against a local remote-configuration endpoint.

#include "remoteconfigtestsupport.h"
#include "support/eventloop.h"

#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/services/ads/adconfigservice.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"

#include <corvane/buildsettings.h>

#include <QSignalSpy>

using namespace corvane;
using namespace rctest;
using namespace std::chrono_literals;

namespace {

// One served value and what the service must make of it.
struct AdCase
{
    const char *name;
    std::optional<QString> value; // nullopt: the key is not served
    AdConfigService::Status status;
    // Expected for a value that is there but unusable, such as one without "show"; a key that is
    // absent or empty gives the default silently.
    bool warning; // "Ad config unavailable; using defaults"
    // Not compared when the expected status is Hidden, so it can stay empty there.
    QString titleEn;
};

// Puts the row's name into GoogleTest's output, which would otherwise show the struct as raw
// bytes.
void PrintTo(const AdCase &c, std::ostream *os)
{
    *os << c.name;
}

class AdConfigTest : public RemoteConfigFixture
{
protected:
    // Builds a service over a new fetcher. `limit` bounds how long start waits for the client to
    // become ready; a test that lets it run out passes a short one.
    std::shared_ptr<AdConfigService> makeService(std::chrono::milliseconds limit = AdConfigService::defaultLimit)
    {
        fetcher_ = std::make_shared<RemoteConfigFetcher>();
        return std::make_shared<AdConfigService>(fetcher_, limit);
    }
    // An event that has already happened, for tests in which start should not have to wait.
    static std::shared_ptr<OnceEvent> fired()
    {
        auto event = std::make_shared<OnceEvent>();
        event->fire();
        return event;
    }

    std::shared_ptr<RemoteConfigFetcher> fetcher_;
};

// Adds the parameter to the shared fixture, while the plain tests go on using AdConfigTest without
// one.
class AdConfigTable : public AdConfigTest, public ::testing::WithParamInterface<AdCase>
{
};

TEST_P(AdConfigTable, StartSettlesTheState)
{
    const AdCase &c = GetParam();
    // The value is in place before the client starts, so the first fetch already sees it.
    if (c.value)
        server_->setValue(QString::fromLatin1(AdConfigService::configKey), *c.value);
    startClient();
    auto service = makeService();
    QSignalSpy changes(service.get(), &AdConfigService::stateChanged);
    // Creating the service decides nothing; the state stays at Loading until start has run.
    EXPECT_EQ(service->status(), AdConfigService::Loading);

    test::await(service->start(fired()));

    // One change in all: the service goes from Loading straight to its final state, with no other
    // state announced between.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(service->status(), c.status);
    // Compared both ways, so a warning that should not be there fails as well.
    EXPECT_EQ(logged(AppLogLevel::warning, QStringLiteral("Ad config unavailable; using defaults")), c.warning);
    if (c.status != AdConfigService::Hidden) {
        EXPECT_EQ(service->title(false), c.titleEn);
    }
}

// Titles are trimmed: " Buy a key " gives "Buy a key", and one of three spaces counts as missing
// and gives "Get a key". "show" must be a real JSON boolean, so the string "true" makes the whole
// value unusable.
INSTANTIATE_TEST_SUITE_P(Values, AdConfigTable,
    ::testing::Values(AdCase { "NoValue", std::nullopt, AdConfigService::Default, false, QStringLiteral("Get a key") },
        AdCase { "EmptyValue", QString(), AdConfigService::Default, false, QStringLiteral("Get a key") },
        AdCase { "ShowWithoutTitles", QStringLiteral(R"({"show": true})"), AdConfigService::Loaded, false,
            QStringLiteral("Get a key") },
        AdCase { "TitleOfSpaces", QStringLiteral(R"({"show": true, "title_en": "   ", "title_ru": "Ключ"})"),
            AdConfigService::Loaded, false, QStringLiteral("Get a key") },
        AdCase { "Titled", QStringLiteral(R"({"show": true, "title_en": " Buy a key "})"), AdConfigService::Loaded,
            false, QStringLiteral("Buy a key") },
        AdCase { "ShowFalse", QStringLiteral(R"({"show": false, "title_en": "Buy a key"})"), AdConfigService::Hidden,
            false, QString() },
        // Unusable is not hidden: the default button is shown.
        AdCase { "ShowMissing", QStringLiteral(R"({"title_en": "Buy a key"})"), AdConfigService::Default, true,
            QStringLiteral("Get a key") },
        AdCase { "ShowAsString", QStringLiteral(R"({"show": "true"})"), AdConfigService::Default, true,
            QStringLiteral("Get a key") }));

TEST_F(AdConfigTest, LoadedLinksFollowTheLanguageAndFallBackToTheOffer)
{
    server_->setValue(QString::fromLatin1(AdConfigService::configKey),
        QStringLiteral(R"({"show": true, "link_ru": "https://ru.example/key", "link_en": " "})"));
    startClient();
    auto service = makeService();
    test::await(service->start(fired()));
    EXPECT_EQ(service->link(true), QStringLiteral("https://ru.example/key"));
    // The English link is a single space, which counts as missing, so the built-in offer link
    // takes its place.
    EXPECT_EQ(service->link(false), QString::fromUtf8(build::offerUrl));
}

TEST_F(AdConfigTest, AFailedFetchGivesTheDefaultWithoutTheWarning)
{
    server_->setStatus(500);
    startClient();
    auto service = makeService();
    test::await(service->start(fired()));
    EXPECT_EQ(service->status(), AdConfigService::Default);
    EXPECT_EQ(service->link(false), QString::fromUtf8(build::offerUrl));
    // A failed request ends in the default too, but without this warning, which the other tests
    // expect for unusable values and for the time limit.
    EXPECT_FALSE(logged(AppLogLevel::warning, QStringLiteral("Ad config unavailable; using defaults")));
}

TEST_F(AdConfigTest, AClientThatNeverBecomesReadyEndsInTheDefaultAtTheLimit)
{
    // Would hide the button if it were read, which makes a Default status proof that it was not.
    server_->setValue(QString::fromLatin1(AdConfigService::configKey), QStringLiteral(R"({"show": false})"));
    auto service = makeService(50ms);
    auto neverReady = std::make_shared<OnceEvent>();
    // The event never fires during this wait, so the task can end only through the 50 ms limit.
    test::await(service->start(neverReady));
    EXPECT_EQ(service->status(), AdConfigService::Default);
    EXPECT_TRUE(logged(AppLogLevel::warning, QStringLiteral("Ad config unavailable; using defaults")));
    // Without a ready client the service must not even ask the server.
    EXPECT_EQ(server_->requests(), 0);

    // Fixed for the run, also when the client turns up later.
    startClient();
    neverReady->fire();
    // Gives a late load time to do its work, so the check below would notice a state that still
    // moves.
    test::spinFor(50);
    EXPECT_EQ(service->status(), AdConfigService::Default);
}

TEST_F(AdConfigTest, FreshReadsLeaveTheStateAlone)
{
    server_->setValue(QString::fromLatin1(AdConfigService::configKey), QStringLiteral(R"({"show": false})"));
    startClient();
    auto service = makeService();
    test::await(service->start(fired()));
    // Settles on Hidden first, so that the newly served "show": true would be visible if it leaked
    // into the state.
    ASSERT_EQ(service->status(), AdConfigService::Hidden);

    server_->setValue(QString::fromLatin1(AdConfigService::configKey),
        QStringLiteral(R"({"show": true, "link_en": "https://en.example/topup"})"));
    // Returns the new configuration to the caller and leaves the service's own status as start
    // settled it.
    const std::optional<AdConfig> fresh = test::await(service->fetchFresh());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->link(false), QStringLiteral("https://en.example/topup"));
    EXPECT_EQ(service->status(), AdConfigService::Hidden);

    // A second start does nothing.
    test::await(service->start(fired()));
    // The server now offers a visible button, so a second start that loaded again would no longer
    // be Hidden.
    EXPECT_EQ(service->status(), AdConfigService::Hidden);
}

} // namespace
