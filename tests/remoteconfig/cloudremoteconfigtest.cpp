// The cloud client's remote configuration against a local endpoint.

#include "remoteconfigtestsupport.h"
#include "support/eventloop.h"

#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/clouderror.h"
#include "app/platform/cloud/cloudremoteconfig.h"

#include <corvane/buildsettings.h>

#include <QJsonArray>
#include <QSignalSpy>

using namespace corvane;
using namespace rctest;
using namespace std::chrono_literals;

namespace {

// Starts the client before each test body, for tests that need no endpoint setting of their own.
class CloudRemoteConfigTest : public RemoteConfigFixture
{
protected:
    void SetUp() override
    {
        RemoteConfigFixture::SetUp();
        startClient();
        client_ = &CloudRemoteConfig::instance();
    }
    // Points to the shared instance, which the fixture does not own.
    CloudRemoteConfig *client_ = nullptr;
};

TEST_F(CloudRemoteConfigTest, FetchedValuesShowOnlyAfterActivation)
{
    server_->setValues({ { "greeting", "hello" }, { "count", 3 }, { "flag", true },
        { "nested", QJsonObject { { "a", 1 } } }, { "gone", QJsonValue::Null } });

    test::await(client_->fetch());
    // A value that is fetched but not activated reads like a missing one, as an empty string.
    EXPECT_EQ(client_->getString(QStringLiteral("greeting")), QString());
    EXPECT_EQ(server_->lastAppId(), QByteArray(build::cloudAppId));

    // True means that the active values changed.
    EXPECT_TRUE(client_->activate());
    EXPECT_EQ(client_->getString(QStringLiteral("greeting")), QStringLiteral("hello"));
    // Values that are not strings are read as their JSON text; null is no value.
    EXPECT_EQ(client_->getString(QStringLiteral("count")), QStringLiteral("3"));
    EXPECT_EQ(client_->getString(QStringLiteral("flag")), QStringLiteral("true"));
    // Objects come back as compact JSON, without spaces.
    EXPECT_EQ(client_->getString(QStringLiteral("nested")), QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(client_->getString(QStringLiteral("gone")), QString());
    EXPECT_EQ(client_->getString(QStringLiteral("missing")), QString());

    // Activating the same values again changes nothing.
    EXPECT_FALSE(test::await(client_->fetchAndActivate()));
}

TEST_F(CloudRemoteConfigTest, MinimumFetchIntervalAnswersFromTheLastFetch)
{
    // The second setting is the minimum time between fetches; with one hour, the next fetch falls
    // well inside it.
    client_->setConfigSettings({ 60s, 1h });
    server_->setValue(QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_TRUE(test::await(client_->fetchAndActivate()));
    server_->setValue(QStringLiteral("k"), QStringLiteral("2"));
    // Still succeeds without a request. The earlier values are used again, nothing changes, and so
    // the result is false.
    EXPECT_FALSE(test::await(client_->fetchAndActivate()));
    EXPECT_EQ(server_->requests(), 1);
    EXPECT_EQ(client_->getString(QStringLiteral("k")), QStringLiteral("1"));

    // With no minimum interval the next fetch goes to the server and finds "2".
    client_->setConfigSettings({ 60s, 0ms });
    EXPECT_TRUE(test::await(client_->fetchAndActivate()));
    EXPECT_EQ(server_->requests(), 2);
    EXPECT_EQ(client_->getString(QStringLiteral("k")), QStringLiteral("2"));
}

// An answer the client must refuse, by its HTTP status or by its body.
struct BadAnswer
{
    const char *name;
    int status;
    QByteArray body;
};

void PrintTo(const BadAnswer &c, std::ostream *os)
{
    *os << c.name;
}

class CloudRemoteConfigRefuses : public CloudRemoteConfigTest, public ::testing::WithParamInterface<BadAnswer>
{
};

TEST_P(CloudRemoteConfigRefuses, KeepsTheActiveValues)
{
    // With a longer interval the second fetch could be answered from the first one and never meet
    // the bad answer.
    client_->setConfigSettings({ 60s, 0ms });
    server_->setValue(QStringLiteral("k"), QStringLiteral("1"));
    // Puts a good value in force first; without it there would be nothing to keep.
    ASSERT_TRUE(test::await(client_->fetchAndActivate()));

    server_->setStatus(GetParam().status);
    server_->setBody(GetParam().body);
    // The failure reaches the caller as an exception, and the check below shows that it left the
    // active values alone.
    EXPECT_THROW(test::await(client_->fetchAndActivate()), CloudError);
    EXPECT_EQ(client_->getString(QStringLiteral("k")), QStringLiteral("1"));
}

// The last two arrive with status 200, so the body alone must be refused. ["k"] is valid JSON, but
// an array and not an object with keys.
INSTANTIATE_TEST_SUITE_P(Answers, CloudRemoteConfigRefuses,
    ::testing::Values(BadAnswer { "ServerError", 500, QByteArray() }, BadAnswer { "NotFound", 404, QByteArray() },
        BadAnswer { "NotJson", 200, QByteArrayLiteral("<html>") },
        BadAnswer { "Array", 200, QByteArrayLiteral(R"(["k"])") }));

TEST_F(CloudRemoteConfigTest, LiveUpdatesAnnounceOnlyChangedKeys)
{
    server_->setValues({ { "a", "1" }, { "b", "1" } });
    // Sets the values that later polls are compared with.
    ASSERT_TRUE(test::await(client_->fetchAndActivate()));

    // Set up before the polling starts, so no early signal is missed.
    QSignalSpy updates(client_, &CloudRemoteConfig::configUpdated);
    client_->setLiveUpdateInterval(20ms);
    client_->startLiveUpdates();

    // Polls of unchanged values announce nothing.
    const int before = server_->requests();
    // Waits for three more requests, so the zero below means that polls ran and found nothing new.
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= before + 3; }));
    EXPECT_EQ(updates.count(), 0);

    server_->setValues({ { "a", "1" }, { "b", "2" }, { "c", "new" } });
    ASSERT_TRUE(test::spinUntil([&] { return updates.count() == 1; }));
    // The first argument of the first signal. "a" kept its value and is left out, "b" changed and
    // "c" is new.
    EXPECT_EQ(updates.at(0).at(0).value<QSet<QString>>(), (QSet<QString> { "b", "c" }));
    // Announced, fetched, not yet active.
    EXPECT_EQ(client_->getString(QStringLiteral("b")), QStringLiteral("1"));
    EXPECT_TRUE(client_->activate());
    EXPECT_EQ(client_->getString(QStringLiteral("b")), QStringLiteral("2"));

    // The same values again: no second announcement.
    const int afterChange = server_->requests();
    // The new values have been announced and activated, so three further polls must add no signal.
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= afterChange + 3; }));
    EXPECT_EQ(updates.count(), 1);
}

TEST_F(CloudRemoteConfigTest, LiveUpdateFailuresAreReportedOncePerOutage)
{
    QSignalSpy failures(client_, &CloudRemoteConfig::configUpdateFailed);
    // Down before polling begins, so the first poll already fails.
    server_->setStatus(503);
    client_->setLiveUpdateInterval(20ms);
    client_->startLiveUpdates();
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= 4; }));
    // At least four requests were made during the outage, yet it gives one report.
    EXPECT_EQ(failures.count(), 1);

    // Back, then down again: a new outage is a new report.
    server_->setStatus(200);
    const int up = server_->requests();
    // The client has to see a good answer in between, or the next 503 would still belong to the
    // first outage.
    ASSERT_TRUE(test::spinUntil([&] { return server_->requests() >= up + 2; }));
    server_->setStatus(503);
    ASSERT_TRUE(test::spinUntil([&] { return failures.count() == 2; }));
}

// Does not start the client in its set-up, because these tests must choose the endpoint first.
class CloudRemoteConfigEndpoint : public RemoteConfigFixture
{
};

TEST_F(CloudRemoteConfigEndpoint, PlainHttpOnlyToLoopback)
{
    qputenv("CORVANE_REMOTE_CONFIG_URL", "http://example.com/v1/config");
    startClient();
    // The host is not the local machine, so the fetch is refused for its plain http address.
    EXPECT_THROW(test::await(CloudRemoteConfig::instance().fetch()), CloudError);
}

TEST_F(CloudRemoteConfigEndpoint, WithoutAnEndpointThereIsNothingToFetch)
{
    qputenv("CORVANE_REMOTE_CONFIG_URL", "");
    startClient();
    // Having no endpoint is not an error: the call ends with false, where the address above made
    // it throw.
    EXPECT_FALSE(test::await(CloudRemoteConfig::instance().fetchAndActivate()));
    EXPECT_EQ(CloudRemoteConfig::instance().getString(QStringLiteral("update_config_key")), QString());
    // Shows that the client did not turn to the fixture's server instead.
    EXPECT_EQ(server_->requests(), 0);
}

} // namespace
