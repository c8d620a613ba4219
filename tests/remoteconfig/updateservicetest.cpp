// The update policy against a local remote-configuration endpoint.

#include "remoteconfigtestsupport.h"
#include "support/eventloop.h"

#include "app/platform/cloud/cloudremoteconfig.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/update/updateconfigservice.h"

#include <QSignalSpy>

using namespace corvane;
using namespace rctest;
using namespace std::chrono_literals;

namespace {

// The versions served in these tests are chosen around this one.
const QString installed = QStringLiteral("1.2.3");

enum class Expect { none, optional, mandatory };

// parseWarning tells two kinds of none apart: a value that asks for no update, and one that could
// not be read.
struct PolicyCase
{
    const char *name;
    std::optional<QString> value; // nullopt: the key is not served at all
    Expect expect;
    bool parseWarning;
};

void PrintTo(const PolicyCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdatePolicy : public RemoteConfigFixture
{
protected:
    // The service is returned without being started, so a test can attach a spy or change the
    // polling first. The installed version is handed over as a function, which keeps the build's
    // own version out of the comparison.
    std::shared_ptr<UpdateConfigService> makeService()
    {
        fetcher_ = std::make_shared<RemoteConfigFetcher>();
        return std::make_shared<UpdateConfigService>(fetcher_, [] { return installed; });
    }

    std::shared_ptr<RemoteConfigFetcher> fetcher_;
};

class UpdatePolicyTable : public UpdatePolicy, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(UpdatePolicyTable, DecidesFromTheServedValue)
{
    const PolicyCase &c = GetParam();
    if (c.value)
        server_->setValue(QString::fromLatin1(UpdateConfigService::configKey), *c.value);
    startClient();
    auto service = makeService();
    QSignalSpy changes(service.get(), &UpdateConfigService::stateChanged);

    test::await(service->start());

    // One change is reported even when the outcome is none, so a listener learns that the check
    // has finished.
    EXPECT_EQ(changes.count(), 1);
    // get_if gives nullptr when the state holds another alternative, so the two update cases
    // assert on the pointer before they use it.
    const auto *required = std::get_if<UpdateConfigRequired>(&service->state());
    switch (c.expect) {
    case Expect::none:
        EXPECT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));
        break;
    case Expect::optional:
        ASSERT_NE(required, nullptr);
        EXPECT_FALSE(required->config.isMandatory);
        break;
    case Expect::mandatory:
        ASSERT_NE(required, nullptr);
        EXPECT_TRUE(required->config.isMandatory);
        break;
    }
    // Comparing with the flag also catches a warning that is logged when none is expected.
    EXPECT_EQ(logged(AppLogLevel::warning, QStringLiteral("Failed to parse update_config_key; skipping update check")),
        c.parseWarning);
}

// With 1.2.3 installed, 1.2.4 and 2.0 call for an update, while 1.2.3 does not, even when marked
// mandatory. A value without a version asks for nothing. MandatoryAsString offers the newer 9.0,
// but its wrongly typed flag discards the whole value. EmptyValue ends in none without a parse
// warning.
INSTANTIATE_TEST_SUITE_P(Values, UpdatePolicyTable,
    ::testing::Values(PolicyCase { "NoValue", std::nullopt, Expect::none, false },
        PolicyCase { "EmptyValue", QString(), Expect::none, false },
        PolicyCase { "Optional", QStringLiteral(R"({"version": "1.2.4"})"), Expect::optional, false },
        PolicyCase {
            "Mandatory", QStringLiteral(R"({"version": "2.0", "is_mandatory": true})"), Expect::mandatory, false },
        PolicyCase {
            "SameVersion", QStringLiteral(R"({"version": "1.2.3", "is_mandatory": true})"), Expect::none, false },
        PolicyCase { "NoVersion", QStringLiteral(R"({"is_mandatory": true})"), Expect::none, false },
        PolicyCase {
            "MandatoryAsString", QStringLiteral(R"({"version": "9.0", "is_mandatory": "true"})"), Expect::none, true },
        PolicyCase { "NotJson", QStringLiteral("version 9"), Expect::none, true }));

TEST_F(UpdatePolicy, AFailedFetchEndsInNone)
{
    // The server still answers, but with an error status, so the fetch fails although the client
    // is running.
    server_->setStatus(500);
    startClient();
    auto service = makeService();
    test::await(service->start());
    EXPECT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));
    EXPECT_TRUE(logged(AppLogLevel::warning, QStringLiteral("Remote Config fetch failed")));
}

TEST_F(UpdatePolicy, AClientThatNeverStartedEndsInNone)
{
    // startClient() is left out on purpose. The service has to turn the failure into a logged
    // warning and the state none, and no request may reach the server.
    auto service = makeService();
    test::await(service->start());
    EXPECT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));
    EXPECT_TRUE(
        logged(AppLogLevel::warning, QStringLiteral("UpdateConfigService start failed; skipping update check")));
    EXPECT_EQ(server_->requests(), 0);
}

TEST_F(UpdatePolicy, OnlyTheFirstStartFetches)
{
    startClient();
    auto service = makeService();
    test::await(service->start());
    // The second start() still completes, but it leaves the request count at 1.
    test::await(service->start());
    EXPECT_EQ(server_->requests(), 1);
}

TEST_F(UpdatePolicy, ALiveUpdateRequiresAnUpdateWithoutRestart)
{
    startClient();
    CloudRemoteConfig::instance().setLiveUpdateInterval(20ms);
    auto service = makeService();
    test::await(service->start());
    ASSERT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));

    server_->setValue(QString::fromLatin1(UpdateConfigService::configKey),
        QStringLiteral(R"({"version": "1.3", "is_mandatory": true, "dialog_title": "first"})"));
    ASSERT_TRUE(test::spinUntil([&] { return std::holds_alternative<UpdateConfigRequired>(service->state()); }));

    // Required is final for the run: a later value is not looked at.
    QSignalSpy changes(service.get(), &UpdateConfigService::stateChanged);
    // Version 1.0 is older than the installed one and would lead back to none if it were
    // considered. The different title shows which value the state holds.
    server_->setValue(QString::fromLatin1(UpdateConfigService::configKey),
        QStringLiteral(R"({"version": "1.0", "dialog_title": "second"})"));
    // Three further requests make sure that the second value was served before the state is
    // checked.
    const int seen = server_->requests();
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= seen + 3; }));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(std::get<UpdateConfigRequired>(service->state()).config.dialogTitle, QStringLiteral("first"));
}

TEST_F(UpdatePolicy, LiveUpdateFailuresAreLogged)
{
    startClient();
    CloudRemoteConfig::instance().setLiveUpdateInterval(20ms);
    auto service = makeService();
    test::await(service->start());
    // The first fetch has already succeeded, so the failures from here on come from the live
    // polling.
    server_->setStatus(503);
    ASSERT_TRUE(test::spinUntil(
        [] { return logged(AppLogLevel::warning, QStringLiteral("Remote Config onConfigUpdated failed")); }));
    EXPECT_TRUE(std::holds_alternative<UpdateConfigNone>(service->state()));
}

TEST_F(UpdatePolicy, OverlappingFetchesShareOneRequest)
{
    startClient();
    auto fetcher = std::make_shared<RemoteConfigFetcher>();
    // A QCoro task starts running when it is called, not when it is awaited. The first fetch is
    // therefore under way when the second call is made, and both get their result from the same
    // request.
    QCoro::Task<bool> first = fetcher->fetch();
    QCoro::Task<bool> second = fetcher->fetch();
    EXPECT_TRUE(fetcher->isFetching());
    EXPECT_TRUE(test::await(std::move(first)));
    EXPECT_TRUE(test::await(std::move(second)));
    EXPECT_EQ(server_->requests(), 1);
    EXPECT_TRUE(fetcher->isConfigured());

    // Once it is done, the next call fetches anew (no caching interval).
    EXPECT_TRUE(test::await(fetcher->fetch()));
    // Sharing ends with the fetch itself: the third call adds one request, which makes 2.
    EXPECT_EQ(server_->requests(), 2);
}

} // namespace
