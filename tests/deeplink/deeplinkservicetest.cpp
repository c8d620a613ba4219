// DeeplinkService: which links mean what, the two streams with their pending values, and what
// reaches the log.

#include "deeplinktestsupport.h"
#include "support/eventloop.h"

#include "app/platform/deeplink/deeplinksource.h"
#include "app/services/deeplink/deeplinkservice.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using deeplinktest::ConsoleCapture;

namespace {

// One link with both readings of it; a configureUrl of nullopt means that the link holds no usable
// address.
struct UriCase
{
    QString link;
    bool toggle;
    std::optional<QString> configureUrl;
};

class DeeplinkUris : public ::testing::TestWithParam<UriCase>
{
};

TEST_P(DeeplinkUris, AreReadByTheirSchemeHostAndUrlParameter)
{
    // Both readings are checked for each link, so a toggle link that carries a url parameter must
    // still give no address.
    EXPECT_EQ(DeeplinkService::isToggleUri(GetParam().link), GetParam().toggle);
    EXPECT_EQ(DeeplinkService::extractConfigureUrl(GetParam().link), GetParam().configureUrl);
}

// Scheme and host match in any letter case, a path after the host is ignored, and the address
// keeps its own case but loses outer spaces. An address that is missing or blank, "+++" included,
// gives nullopt. "corvane:toggle" has no host part and so is no toggle link.
INSTANTIATE_TEST_SUITE_P(Table, DeeplinkUris,
    ::testing::Values(
        // The address is percent-encoded once; its own escapes survive decoding.
        UriCase { QStringLiteral("corvane://configure?url=https%3A%2F%2Fsub.example.com%2Fs%3Ftoken%3Da%252Bb%26x%3D1"),
            false, QStringLiteral("https://sub.example.com/s?token=a%2Bb&x=1") },
        UriCase { QStringLiteral("corvane://configure?from=web&url=%20https%3A%2F%2Fa.example%2Fs%20%20"), false,
            QStringLiteral("https://a.example/s") },
        UriCase { QStringLiteral("CORVANE://CONFIGURE?url=https%3A%2F%2Fa.example%2FS"), false,
            QStringLiteral("https://a.example/S") },
        UriCase { QStringLiteral("corvane://configure/extra/path?url=https%3A%2F%2Fa.example"), false,
            QStringLiteral("https://a.example") },
        UriCase { QStringLiteral("corvane://configure"), false, std::nullopt },
        UriCase { QStringLiteral("corvane://configure?url="), false, std::nullopt },
        UriCase { QStringLiteral("corvane://configure?url=%20%20%20"), false, std::nullopt },
        UriCase { QStringLiteral("corvane://configure?url=+++"), false, std::nullopt },
        UriCase { QStringLiteral("corvane://configure?address=https%3A%2F%2Fa.example"), false, std::nullopt },
        UriCase { QStringLiteral("corvane://toggle"), true, std::nullopt },
        UriCase { QStringLiteral("Corvane://TOGGLE/anything?url=https%3A%2F%2Fa.example"), true, std::nullopt },
        UriCase { QStringLiteral("corvane://other?url=https%3A%2F%2Fa.example"), false, std::nullopt },
        UriCase { QStringLiteral("https://configure?url=https%3A%2F%2Fa.example"), false, std::nullopt },
        UriCase { QStringLiteral("corvanex://toggle"), false, std::nullopt },
        UriCase { QStringLiteral("corvane:toggle"), false, std::nullopt },
        UriCase { QStringLiteral("toggle"), false, std::nullopt }));

class Deeplinks : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Declared before the service, which keeps a pointer to it; members are destroyed in reverse
    // order, so the source outlives the service.
    DeeplinkSource source { dir.path() + QStringLiteral("/links") };
    DeeplinkService service { &source };
    ConsoleCapture console;
};

TEST_F(Deeplinks, WithoutAListenerOnlyTheLatestAddressIsKept)
{
    service.handleLink(QStringLiteral("corvane://configure?url=https%3A%2F%2Ffirst.example"));
    service.handleLink(QStringLiteral("corvane://configure?url=https%3A%2F%2Fsecond.example"));
    EXPECT_EQ(service.pendingConfigureUrl(), QStringLiteral("https://second.example"));
    EXPECT_EQ(console.count(QStringLiteral("[Deeplink] Configure URL received")), 2);

    // Taking the address also clears it, which is why the second call finds nothing. The log count
    // above shows that the replaced link was still reported.
    EXPECT_EQ(service.takeLatestConfigureUrl(), QStringLiteral("https://second.example"));
    EXPECT_EQ(service.takeLatestConfigureUrl(), std::nullopt);
}

TEST_F(Deeplinks, AListenerGetsTheEventAndNothingStaysPending)
{
    service.handleLink(QStringLiteral("corvane://configure?url=https%3A%2F%2Fold.example"));
    service.handleLink(QStringLiteral("corvane://toggle"));
    ASSERT_TRUE(service.pendingToggle());

    // A spy connects to the signal like any other receiver, so from this line on the service
    // counts as having listeners.
    QSignalSpy addresses(&service, &DeeplinkService::configureUrlReceived);
    QSignalSpy toggles(&service, &DeeplinkService::toggleRequested);
    ASSERT_TRUE(service.hasConfigureListener());
    ASSERT_TRUE(service.hasToggleListener());

    service.handleLink(QStringLiteral("corvane://configure?url=https%3A%2F%2Fnew.example"));
    service.handleLink(QStringLiteral("corvane://toggle"));
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0][0].toString(), QStringLiteral("https://new.example"));
    EXPECT_EQ(toggles.size(), 1);
    // old.example was still pending when the spies connected. Delivering the newer address must
    // clear it too, or a later listener would import an outdated one.
    EXPECT_EQ(service.pendingConfigureUrl(), std::nullopt);
    EXPECT_FALSE(service.pendingToggle());
    EXPECT_EQ(console.count(QStringLiteral("[Deeplink] Toggle requested from widget")), 2);
}

TEST_F(Deeplinks, EveryEmittedEventIsClaimedOnce)
{
    QSignalSpy addresses(&service, &DeeplinkService::configureUrlReceived);
    QSignalSpy toggles(&service, &DeeplinkService::toggleRequested);
    service.handleLink(QStringLiteral("corvane://toggle"));
    service.handleLink(QStringLiteral("corvane://configure?url=https%3A%2F%2Fa.example"));
    service.handleLink(QStringLiteral("corvane://toggle"));
    ASSERT_EQ(toggles.size(), 2);
    ASSERT_EQ(addresses.size(), 1);
    // The event id is the last signal argument: index 0 for a toggle, index 1 for a configure
    // link, where the address comes first.
    const quint64 first = toggles[0][0].toULongLong();
    const quint64 address = addresses[0][1].toULongLong();
    const quint64 second = toggles[1][0].toULongLong();
    EXPECT_NE(first, second);

    // The later toggle is claimed first, to show that claims need no order. isUnclaimed() just
    // looks; the claim after it still succeeds.
    EXPECT_TRUE(service.isUnclaimed(second));
    EXPECT_TRUE(service.claim(second));
    EXPECT_FALSE(service.claim(second));
    EXPECT_FALSE(service.isUnclaimed(second));
    // The others are untouched by it.
    EXPECT_TRUE(service.claim(first));
    EXPECT_TRUE(service.claim(address));
    // 0 stands for no event and can't be claimed. It is also what toULongLong() returns for an
    // argument it can't convert, so the successful claims above prove that real ids were read.
    EXPECT_FALSE(service.claim(0));
}

TEST_F(Deeplinks, ATakenToggleIsGone)
{
    service.handleLink(QStringLiteral("corvane://toggle"));
    EXPECT_TRUE(service.takePendingToggle());
    EXPECT_FALSE(service.takePendingToggle());
}

// A link that must lead to no action, and the text expected after the "Ignored URI: " prefix in
// the log.
struct IgnoredCase
{
    QString link;
    QString logged;
};

class IgnoredLinks : public Deeplinks, public ::testing::WithParamInterface<IgnoredCase>
{
};

// Links can carry keys, so what the log shows of an ignored one leaves out user info, query
// and fragment, and of a foreign scheme everything but the scheme.
TEST_P(IgnoredLinks, AreLoggedWithoutWhatCouldBeASecret)
{
    // With listeners present, a link that was wrongly accepted would show up as a signal; the
    // pending checks below cover the other way it could be kept.
    QSignalSpy addresses(&service, &DeeplinkService::configureUrlReceived);
    QSignalSpy toggles(&service, &DeeplinkService::toggleRequested);
    service.handleLink(GetParam().link);

    EXPECT_EQ(console.count(QStringLiteral("[Deeplink] Ignored URI: ") + GetParam().logged), 1)
        << console.lines().join(u'\n').toStdString();
    // The rows put the word "secret" into the parts that must stay out of the log, so one search
    // over the captured lines covers them all.
    EXPECT_TRUE(console.containing(QStringLiteral("secret")).isEmpty());
    EXPECT_EQ(addresses.size(), 0);
    EXPECT_EQ(toggles.size(), 0);
    EXPECT_EQ(service.pendingConfigureUrl(), std::nullopt);
    EXPECT_FALSE(service.pendingToggle());
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredLinks,
    ::testing::Values(IgnoredCase { QStringLiteral("corvane://configure"), QStringLiteral("corvane://configure") },
        IgnoredCase {
            QStringLiteral("corvane://configure?url=%20%20&token=secret"), QStringLiteral("corvane://configure") },
        IgnoredCase { QStringLiteral("corvane://secret-user@other/path?key=secret#secret"),
            QStringLiteral("corvane://other/path") },
        IgnoredCase { QStringLiteral("vless://secret-uuid@host.example:443?type=tcp#secret"),
            QStringLiteral("vless://<hidden>") },
        IgnoredCase { QStringLiteral("vmess://secretbase64blob"), QStringLiteral("vmess://<hidden>") },
        IgnoredCase { QStringLiteral("secret words"), QStringLiteral("<not a link>") }));

TEST_F(Deeplinks, StartHandlesTheLaunchLinkThenLaterLinksAndRunsOnce)
{
    // Plays the program start: the link among the arguments is what start() has to handle first.
    ASSERT_EQ(source.claim(
                  { QStringLiteral("prog"), QStringLiteral("corvane://configure?url=https%3A%2F%2Flaunch.example") }),
        DeeplinkSource::Launch::primary);
    // Arrives before the service starts: kept by the source until then.
    source.receive(QStringLiteral("corvane://toggle"));

    test::await(service.start());
    // The second start must do nothing. If it handled the launch link again, the count of
    // configure lines at the end would be 3 and not 2.
    test::await(service.start());
    EXPECT_TRUE(service.isStarted());
    EXPECT_EQ(service.pendingConfigureUrl(), QStringLiteral("https://launch.example"));
    // The early toggle may come through after start() has returned, so this waits for it, while
    // the launch address is expected at once.
    ASSERT_TRUE(test::spinUntil([this] { return service.pendingToggle(); }));

    QSignalSpy addresses(&service, &DeeplinkService::configureUrlReceived);
    source.receive(QStringLiteral("corvane://configure?url=https%3A%2F%2Flater.example"));
    // No event loop runs between receive() and this check: once started, the service passes a link
    // on directly.
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0][0].toString(), QStringLiteral("https://later.example"));
    EXPECT_EQ(console.count(QStringLiteral("[Deeplink] Configure URL received")), 2);
    EXPECT_EQ(console.count(QStringLiteral("[Deeplink] Toggle requested from widget")), 1);
}

TEST_F(Deeplinks, ABrokenLinkStreamIsLoggedAsAnError)
{
    // The parent folder doesn't exist, so the source can't open its endpoint there. A service of
    // its own is needed because the fixture's one is tied to the working source.
    DeeplinkSource broken(dir.path() + QStringLiteral("/no/such/folder/links"));
    broken.claim({ QStringLiteral("prog") });
    DeeplinkService withBrokenSource(&broken);
    test::await(withBrokenSource.start());
    // The failure may be logged after start() has returned, hence the wait. The fixture's console
    // captures the lines of this second service as well.
    EXPECT_TRUE(test::spinUntil([this] { return console.count(QStringLiteral("Deeplink stream failed")) == 1; }));
}

} // namespace
