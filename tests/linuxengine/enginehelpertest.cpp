// The Linux engine through the real helper program on a private system bus (a stand-in polkit,
// a backend that records what reaches the root side): what is sent, what polkit's "no" leaves,
// that a refused key never reaches the helper, and how a dead core or a vanished helper shows.

#include "enginetestsupport.h"
#include "helpertestbus.h"

#include "engine/corelocator.h"
#include "engine/linuxtunnel.h"
#include "engine/linuxtunnelerror.h"
#include "links/coreunsupportederror.h"
#include "links/sharelink.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace corvane::test {
namespace {

// Defined before the two links because they are built from it, and objects in one source file are
// initialised from top to bottom. The first test looks for it again in the core's configuration.
const std::string uuid = "11111111-2222-3333-4444-555555555555";
const std::string vmess = vmessLink(R"({"v":"2","add":"127.0.0.1","port":"10001","id":")" + uuid + R"(","aid":"0","net":"tcp"})");
const std::string reality = "vless://" + uuid
    + "@127.0.0.1:443?security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sni=www.example.com";

// Each test gets a fixture of its own, and with it a fresh bus, helper and list of statuses.
class LinuxEngineHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
            GTEST_SKIP() << "v2ray is not installed (apt install v2ray)";
        // start() answers with a text: empty means success, "is not installed" means the machine
        // lacks a program and the test is skipped, and anything else is a failure.
        const QString why = bus.start({});
        if (why.contains(QLatin1String("is not installed")))
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
        // Allows every action by default; a test that wants a refusal sets a rule for the action
        // by name.
        bus.setPolkit(QStringLiteral("*"), QStringLiteral("allow"));
        client = bus.newClient();
        ASSERT_TRUE(client.isConnected());
        CoreLocator::forgetVersions();
        tunnel = makeTunnel(LinuxTunnelOptions::Side::helper);
    }

    void TearDown() override
    {
        // The tunnel goes first, while everything its callbacks use still exists. Left to the
        // destructor it would outlive statuses, which is declared after it and so destroyed before
        // it.
        tunnel.reset();
        if (HasFailure())
            std::cerr << "--- helper output ---\n" << qPrintable(bus.helperOutput()) << "---\n";
    }

    std::unique_ptr<LinuxTunnel> makeTunnel(LinuxTunnelOptions::Side side)
    {
        LinuxTunnelOptions options;
        options.side = side;
        // Hands the engine the connection to the private bus, so that the machine's real system
        // bus is not involved.
        options.systemBus = [this] { return client; };
        options.resourcesDir = QString();
        return std::make_unique<LinuxTunnel>(
            [](const LogArea &, const QString &) {}, [this](const DesktopTunnelStatus &s) { statuses.append(s); },
            std::move(options));
    }

    // Returns null on success and otherwise the exception the task ended with. The link is parsed
    // before the task exists, so a malformed one throws straight into the test instead of being
    // returned.
    std::exception_ptr connect(const std::string &link)
    {
        return runTask(tunnel->connect(
            DesktopConnectOptions { .link = links::ShareLink::parse(link), .ipv6Enabled = false }));
    }

    // Filters the record because the backend also notes other calls, such as stopSession and the
    // tidying up when the helper starts.
    QList<QJsonObject> startCalls() const
    {
        QList<QJsonObject> starts;
        for (const QJsonObject &call : bus.backendCalls())
            if (call.value(QStringLiteral("call")).toString() == QLatin1String("startSession"))
                starts.append(call);
        return starts;
    }

    HelperTestBus bus;
    // QDBusConnection has no default constructor; a name that was never registered gives an
    // unconnected object, which SetUp replaces.
    QDBusConnection client { QStringLiteral("unset") };
    std::unique_ptr<LinuxTunnel> tunnel;
    QList<DesktopTunnelStatus> statuses;
};

// Gives a copy of the error if it is an E. Both success and an error of another type give nullopt,
// so a single ASSERT_TRUE on the result rules out both.
template<class E>
std::optional<E> errorAs(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

TEST_F(LinuxEngineHelperTest, ConnectHandsTheHelperParametersAndTheFittedConfigThenDisconnects)
{
    const std::exception_ptr failure = connect(vmess);
    ASSERT_FALSE(failure) << describe(failure);
    // Comparing the whole list shows that connected was reported once, with nothing before or
    // after it.
    ASSERT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::connected() });
    EXPECT_TRUE(tunnel->hasCoreProcess());
    EXPECT_FALSE(tunnel->needsAdministratorPassword());

    const QList<QJsonObject> starts = startCalls();
    ASSERT_EQ(starts.size(), 1);
    const QJsonObject &start = starts.first();
    EXPECT_EQ(start.value(QStringLiteral("serverAddresses")).toVariant().toStringList(), QStringList { QStringLiteral("127.0.0.1") });
    // The canonical path has its symbolic links resolved; where v2ray is a link, the path found on
    // PATH would differ from the one sent.
    EXPECT_EQ(start.value(QStringLiteral("corePath")).toString(),
        QFileInfo(QStandardPaths::findExecutable(QStringLiteral("v2ray"))).canonicalFilePath());
    EXPECT_FALSE(start.value(QStringLiteral("ipv6Enabled")).toBool());
    const int port = start.value(QStringLiteral("tproxyPort")).toInt();
    // Ports below 1024 are privileged on Linux.
    EXPECT_GE(port, 1024);
    const auto config = nlohmann::ordered_json::parse(start.value(QStringLiteral("coreConfig")).toString().toStdString());
    // The port told to the helper and the port the core listens on have to be the same, or the
    // redirected traffic would find no listener.
    EXPECT_EQ(config["inbounds"][0]["port"], port);
    EXPECT_EQ(config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["id"], uuid);

    ASSERT_FALSE(runTask(tunnel->disconnect()));
    EXPECT_EQ(statuses.last(), DesktopTunnelStatus::disconnected());
    EXPECT_FALSE(tunnel->hasCoreProcess());
    // Waited for, since the record may show the call only after disconnect has finished. endsWith
    // also checks that nothing was called after it.
    ASSERT_TRUE(spinUntil([&] { return bus.backendCallNames().endsWith(QStringLiteral("stopSession")); }));
}

TEST_F(LinuxEngineHelperTest, PolkitSayingNoIsToldAndChangesNothing)
{
    // The rule for this one action overrides the "*" rule from SetUp.
    bus.setPolkit(QStringLiteral("com.corvane.vps.connect"), QStringLiteral("deny"));
    const std::optional<LinuxTunnelError> error = errorAs<LinuxTunnelError>(connect(vmess));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), LinuxTunnelFailure::notAuthorized);
    EXPECT_TRUE(startCalls().isEmpty());
    // A refused connect is told through the exception alone; no status is reported, not even
    // disconnected.
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(tunnel->hasCoreProcess());
}

// The refusal comes from the engine's own check of the link against the installed core, before any
// request to the helper.
TEST_F(LinuxEngineHelperTest, AKeyTheCoreWouldWeakenNeverReachesTheHelper)
{
    const std::optional<links::CoreUnsupportedError> error = errorAs<links::CoreUnsupportedError>(connect(reality));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->feature(), links::corefeature::reality);
    // Only the beginning is compared, so whatever follows the name does not matter.
    EXPECT_TRUE(error->core().starts_with("v2ray")) << error->core();
    // No request to polkit means the user would not have been asked for a password for a link that
    // cannot work.
    EXPECT_TRUE(bus.polkitRequests().isEmpty());
    EXPECT_TRUE(startCalls().isEmpty()); // the helper only tidied up at its start
    EXPECT_TRUE(statuses.isEmpty());
}

// Both cases use the same tunnel object, so the second also shows that an engine can connect again
// after a loss.
TEST_F(LinuxEngineHelperTest, TheTunnelFallingDownIsReportedAsLost)
{
    const struct
    {
        const char *name;
        std::function<void(HelperTestBus &)> fault;
        TunnelPart part;
    } cases[] = {
        { "core died", [](HelperTestBus &b) { b.makeCoreExit(137, QStringLiteral("killed")); }, TunnelPart::proxyCore },
        { "helper killed", [](HelperTestBus &b) { ::kill(static_cast<pid_t>(b.helperPidOnBus()), SIGKILL); },
            TunnelPart::privilegedHelper },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // The helper may not be on the bus at this point, and connecting on the helper side needs
        // it there.
        if (!bus.helperOnBus()) {
            ASSERT_TRUE(bus.startHelper());
        }
        ASSERT_FALSE(connect(vmess));
        ASSERT_EQ(statuses.size(), 1);
        c.fault(bus);
        // The loss arrives through the event loop some time after the fault, as the second status
        // after connected.
        ASSERT_TRUE(spinUntil([&] { return statuses.size() == 2; }));
        const DesktopTunnelStatus &last = statuses.last();
        EXPECT_EQ(last.state, DesktopConnectionState::disconnected);
        ASSERT_TRUE(last.loss);
        EXPECT_EQ(last.loss->part, c.part);
        // Only a dead core has an exit code and last output to compare; these are the values
        // makeCoreExit was given.
        if (c.part == TunnelPart::proxyCore) {
            EXPECT_EQ(last.loss->exitCode, 137);
            EXPECT_EQ(last.loss->lastLines, QStringLiteral("killed"));
        }
        EXPECT_FALSE(tunnel->hasCoreProcess());
        // A disconnect after the loss is harmless and reports nothing new but "disconnected".
        ASSERT_FALSE(runTask(tunnel->disconnect()));
    }
}

TEST_F(LinuxEngineHelperTest, WithTheHelperOnTheBusARootStartLeavesItsRoutingAlone)
{
    // The rule and route may be the helper's live session: a program that runs as root must not
    // take them for leftovers of its own, and connects through the helper too.
    LinuxTunnelOptions options;
    // No side is set here, so the engine chooses for itself; that choice is what the test checks.
    options.systemBus = [this] { return client; };
    options.resourcesDir = QString();
    // Turns true if the engine builds a backend of its own. It is declared before the engine, so
    // the reference the lambda holds outlives it.
    bool backendMade = false;
    options.inProcessBackend = [&backendMade]() -> std::unique_ptr<PrivilegedBackend> {
        backendMade = true;
        return nullptr;
    };
    LinuxTunnel engine([](const LogArea &, const QString &) {}, [](const DesktopTunnelStatus &) {}, std::move(options));
    EXPECT_FALSE(engine.hasEarlierSession());
    ASSERT_FALSE(runTask(engine.connect(DesktopConnectOptions { .link = links::ShareLink::parse(vmess) })));
    // One recorded start shows that the connect really went through the helper.
    EXPECT_EQ(startCalls().size(), 1);
    EXPECT_FALSE(backendMade);
    ASSERT_FALSE(runTask(engine.disconnect()));
}

TEST_F(LinuxEngineHelperTest, WithoutHelperOrRootOrCoreTheUserIsToldWhatToInstall)
{
    // An empty directory used as PATH hides v2ray without touching the installed one.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const struct
    {
        const char *name;
        bool withCore;
        bool busConnected;
        LinuxTunnelFailure failure;
    } cases[] = {
        { "no helper, not root", true, false, LinuxTunnelFailure::helperMissing },
        { "no core", false, true, LinuxTunnelFailure::coreMissing },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // Makes the locator look afresh, so that a result from before the PATH change is not used
        // again.
        CoreLocator::forgetVersions();
        qputenv("PATH", c.withCore ? path : emptyPath.path().toLocal8Bit());
        LinuxTunnelOptions options;
        // A connection by an unregistered name is unconnected, which leaves no way to reach a
        // helper. The second case keeps the real one, so only the core is missing there.
        options.systemBus = [this, &c] { return c.busConnected ? client : QDBusConnection(QStringLiteral("none")); };
        options.resourcesDir = QString();
        LinuxTunnel engine([](const LogArea &, const QString &) {},
            [this](const DesktopTunnelStatus &s) { statuses.append(s); }, std::move(options));
        const std::optional<LinuxTunnelError> error = errorAs<LinuxTunnelError>(
            runTask(engine.connect(DesktopConnectOptions { .link = links::ShareLink::parse(vmess) })));
        // Restored before the first assertion, because a failed ASSERT returns at once and would
        // leave later tests in this process without their programs.
        qputenv("PATH", path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->failure(), c.failure) << error->what();
        EXPECT_TRUE(statuses.isEmpty());
    }
    EXPECT_TRUE(startCalls().isEmpty());
}

} // namespace
} // namespace corvane::test
