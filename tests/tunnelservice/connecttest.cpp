// Connect and disconnect through the real engine and its stand-in cores, from a catalogue and
// preferences stored in temporary files.
#include "tunnelservicetestsupport.h"

#include "app/text/stringstable.h"
#include "app/presentation/views/vpnconnectionview.h"
#include "app/services/logging/applogbuffer.h"

#include "support/eventloop.h"

#include <QFile>

#include <csignal>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace corvane;
using namespace tunnelservicetest;
using namespace std::chrono_literals;

namespace {

// The two flags after the link state mean connecting and disconnecting. A link counts as
// disconnected until connecting is over and as connected when disconnecting begins, so each phase
// differs from the state before it by its flag alone.
const VpnState idle;
const VpnState connecting(VpnLinkState::disconnected, true, false);
const VpnState connected(VpnLinkState::connected, false, false);
const VpnState disconnecting(VpnLinkState::connected, false, true);

// The tests store a catalogue and a password, pick a server and connect through the service. They
// then compare the states, messages and log lines that the fixture collected, mostly as whole
// lists, so an extra state or message fails a test as surely as a missing one.
class TunnelServiceConnectTest : public TunnelServiceFixture
{
protected:
    // Nothing of the engine ran: no core configuration written, no command run as root.
    bool engineUntouched() const
    {
        // Either trace is enough to fail the check, so a connect that is refused must stop before
        // the engine writes its configuration.
        return !QFile::exists(writableDir() + QStringLiteral("/config.json")) && commands().isEmpty();
    }
};

TEST_F(TunnelServiceConnectTest, ConnectsToTheChosenServerTicksAndDisconnects)
{
    TunnelServiceOptions options;
    options.clock = clock.function(); // real timers, a clock of the test's
    auto service = makeService(options);
    // Both links have the same host and port and differ only in name, so they merge into one
    // server. The first name wins, as the session's "Amsterdam" and "nl" show at the end.
    const QList<Server> servers = storeCatalogue(
        { localServer(QStringLiteral("nl: Amsterdam")), localServer(QStringLiteral("de: Frankfurt")) });
    ASSERT_EQ(servers.size(), 1) << "one host and port make one server";
    pick(servers[0]);
    storePassword(QString::fromLatin1(password));
    // Set-up may already have recorded states, and the list is compared as a whole below.
    vpnStates.clear();

    connectToEnd();

    EXPECT_EQ(vpnStates, (QList<VpnState> { connecting, connected }));
    EXPECT_TRUE(service->engine().hasTunProcess());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(logCount(QStringLiteral("tunnel started")), 1);
    // The time stays at zero however long the connect took, because the test's clock moves only
    // when the test moves it.
    EXPECT_EQ(service->durationText(), QStringLiteral("00:00:00"));
    EXPECT_NE(dnsOf(QStringLiteral("Wi-Fi")), (QStringList { "192.168.1.1", "fd00::1" })) << "DNS is overridden";

    // The clock jumps by 3725 seconds at once, but the text changes only when the service's real
    // timer next ticks, hence the wait for 01:02:05.
    clock.now += 1h + 2min + 5s;
    EXPECT_TRUE(test::spinUntil([&] { return service->durationText() == QStringLiteral("01:02:05"); }))
        << service->durationText().toStdString();

    vpnStates.clear();
    disconnectToEnd();
    // The engine reports the link down at once; the settle timer then ends the disconnecting phase.
    EXPECT_TRUE(test::spinUntil([&] { return vpn->state() == idle; }));
    // The link goes down while the disconnecting flag is still set, so there is a middle state
    // between disconnecting and idle.
    EXPECT_EQ(vpnStates, (QList<VpnState> { disconnecting, VpnState(VpnLinkState::disconnected, false, true), idle }));
    EXPECT_EQ(service->durationText(), QStringLiteral("00:00:00"));
    EXPECT_FALSE(service->engine().hasTunProcess());
    EXPECT_FALSE(service->engine().hasCoreProcess());
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), (QStringList { "192.168.1.1", "fd00::1" }));

    // The session record may arrive after the state is idle, so it is waited for before its fields
    // are read.
    ASSERT_TRUE(test::spinUntil([&] { return !sessions.isEmpty(); }));
    EXPECT_EQ(sessions[0].name(), QStringLiteral("Amsterdam"));
    EXPECT_EQ(sessions[0].cc(), QStringLiteral("nl"));
    EXPECT_EQ(logCount(QStringLiteral("connect Amsterdam")), 1) << "the session marker";
    EXPECT_EQ(logCount(QStringLiteral("disconnect requested")), 1);
}

// A core that ends by itself while connected: the state goes to disconnected, and the message
// names the part that stopped.
TEST_F(TunnelServiceConnectTest, ALostCoreEndsTheConnectionAndSaysWhatStopped)
{
    struct Case
    {
        const char *core;
        QString message;
    };
    // 137 is 128 + 9, the usual exit code for a process ended by SIGKILL, which is signal 9.
    const Case cases[] = {
        { "xray", QStringLiteral("Connection lost: the proxy core stopped (exit code 137)") },
        { "sing-box", QStringLiteral("Connection lost: the tunnel core stopped (exit code 137)") },
    };
    TunnelServiceOptions options;
    options.clock = clock.function();
    auto service = makeService(options);
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(password));
    // Both rounds use the same service, so the second also shows that a lost connection leaves it
    // able to connect again with the stored password.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.core);
        messages.clear();
        connectToEnd();
        ASSERT_EQ(vpn->state(), connected);
        vpnStates.clear();
        const auto children = tunneltest::liveChildrenOfThisTest();
        // Only the program path, the text before the first space, is compared. For sing-box this
        // skips sudo, which has the core's name among its arguments but not as its own program.
        for (auto it = children.cbegin(); it != children.cend(); ++it)
            if (it.value().section(u' ', 0, 0).endsWith(QLatin1Char('/') + QLatin1String(c.core)))
                ::kill(static_cast<pid_t>(it.key()), SIGKILL);

        // The checks below read without waiting, so the service has to finish its clean-up, the
        // DNS restore included, before it shows the message.
        ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty(); }));
        EXPECT_EQ(messages, QStringList { c.message });
        // A lost connection goes from connected to idle in one step, without the disconnecting
        // phase of a stop the user asked for.
        EXPECT_EQ(vpnStates, QList<VpnState> { idle });
        EXPECT_EQ(service->durationText(), QStringLiteral("00:00:00"));
        EXPECT_FALSE(service->engine().hasCoreProcess());
        EXPECT_FALSE(service->engine().hasTunProcess());
        EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), (QStringList { "192.168.1.1", "fd00::1" }));
        EXPECT_EQ(storedPassword(), QString::fromLatin1(password)) << "a lost tunnel is no wrong password";
    }
    EXPECT_EQ(logCount(QStringLiteral("connection lost")), 2) << "the session marker";
}

// What the stand-in cores really write lands under their own sources, so the log page's
// "xray" and "tunnel" chips show it; the engine's own lines stay under "connection".
TEST_F(TunnelServiceConnectTest, EachCoresOwnLinesLandUnderItsLogSource)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(password));
    connectToEnd();
    ASSERT_EQ(vpn->state(), connected);
    // xray writes to its standard error only when it fails.
    const auto children = tunneltest::liveChildrenOfThisTest();
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        if (it.value().section(u' ', 0, 0).endsWith(QLatin1String("/xray")))
            ::kill(static_cast<pid_t>(it.key()), SIGUSR1);
    ASSERT_TRUE(test::spinUntil([&] { return !messages.isEmpty(); }));

    // Gives the source of the first entry that contains the text. With no such entry the result is
    // empty and equals no source, so a missing line fails the comparison as a wrong source does.
    const auto sourceOf = [](const QString &text) -> std::optional<AppLogSource> {
        for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
            if (entry.message.contains(text))
                return entry.source;
        return std::nullopt;
    };
    struct Case
    {
        QString line;
        AppLogSource source;
    };
    // The tag at the start of a line decides, not the words in it: "[VPN] xray stopped by itself"
    // names xray but is the engine's own line and belongs to connection.
    const Case cases[] = {
        { QStringLiteral("[xray] Failed to serve: app/proxyman/inbound: the stand-in was told to fail"), AppLogSource::xray },
        { QStringLiteral("[xray] exited with code 2"), AppLogSource::xray },
        { QStringLiteral("[sing-box] INFO[0000] sing-box started (stand-in for tests)"), AppLogSource::tunnel },
        { QStringLiteral("[sing-box] Password:"), AppLogSource::tunnel },
        { QStringLiteral("[VPN] xray stopped by itself (exit code 2)"), AppLogSource::connection },
        { QStringLiteral("[DNS] restore"), AppLogSource::connection },
    };
    for (const Case &c : cases)
        EXPECT_EQ(sourceOf(c.line), c.source) << c.line.toStdString();
}

TEST_F(TunnelServiceConnectTest, AsksForThePasswordAndStoresIt)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    // No password is stored, so the connect has to open the dialog, and the answer must be in
    // place before that.
    answerDialogsWith(QString::fromLatin1(password));

    connectToEnd();

    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(vpn->state(), connected);
    EXPECT_EQ(storedPassword(), QString::fromLatin1(password));
    // The password went through the dialog, the store and sudo, and none of these steps may leave
    // it in a log entry.
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        EXPECT_FALSE(entry.message.contains(QString::fromLatin1(password))) << entry.message.toStdString();

    disconnectToEnd();
}

TEST_F(TunnelServiceConnectTest, CancelInThePasswordDialogEndsQuietly)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);

    // The first answer is a dismissed dialog, the second a confirmed one with nothing typed. Both
    // count as a cancel.
    for (const std::optional<QString> &answer : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        answerDialogsWith(answer);
        connectToEnd();
        EXPECT_EQ(vpn->state(), idle);
    }

    // One dialog for each round: the first cancel stored nothing, so the second connect had to ask
    // again.
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_FALSE(storedPassword().has_value());
    EXPECT_TRUE(engineUntouched());
}

// A connect that the engine fails: why, in the message bar; the stored password is forgotten.
struct EngineFailure
{
    const char *name;
    const char *password;
    const char *fakeSwitch; // set for the stand-ins, or none
    DesktopTunnelLimits limits;
    // A function, not a text, so that the message is made when the test runs and not while the
    // parameter list is being built.
    QString (*message)();
};

// GoogleTest finds this overload by the argument's type and prints the name in its reports instead
// of the raw bytes of the struct.
void PrintTo(const EngineFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

// Changes the one limit a case is about and leaves the others at their defaults.
DesktopTunnelLimits withTunDeadline(std::chrono::milliseconds deadline)
{
    DesktopTunnelLimits limits;
    limits.tunReadyDeadline = deadline;
    return limits;
}

DesktopTunnelLimits withSocksDeadline(std::chrono::milliseconds deadline)
{
    DesktopTunnelLimits limits;
    limits.xraySocksDeadline = deadline;
    return limits;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class TunnelServiceFailureTest : public TunnelServiceConnectTest, public ::testing::WithParamInterface<EngineFailure>
{
};

TEST_P(TunnelServiceFailureTest, TellsWhyForgetsThePasswordAndAsksNextTime)
{
    const EngineFailure &c = GetParam();
    // Set before the service exists, so that each core it starts inherits the switch.
    if (c.fakeSwitch)
        qputenv(c.fakeSwitch, "1");
    TunnelServiceOptions options = manualOptions();
    options.engineLimits = c.limits;
    auto service = makeService(options);
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(c.password));

    connectToEnd();

    EXPECT_EQ(messages, QStringList { c.message() });
    EXPECT_EQ(vpn->state(), idle);
    // Forgetting leaves an empty password in the store. An absent one would not compare equal
    // here, unlike after a cancelled dialog, where nothing is stored at all.
    EXPECT_EQ(storedPassword(), QString());
    EXPECT_TRUE(logHas(QStringLiteral("Error connecting to VPN")));
    EXPECT_FALSE(service->engine().hasCoreProcess());
    EXPECT_FALSE(service->engine().hasTunProcess());

    // Cancelling the dialog ends the second connect before the engine runs again. The count of one
    // also proves that the first connect used the stored password without asking.
    answerDialogsWith(std::nullopt);
    connectToEnd();
    EXPECT_EQ(dialogs.size(), 1) << "the next connect asks again";
}

// In the first case sudo itself ends with code 1, and the message gives that as the tunnel core's
// exit. The deadline of an hour in the second shows that the core's exit ends the wait, since
// otherwise the test would hang. The third core stays alive without opening its port, so there the
// 1500 ms have to run out. The names become part of the test names, so they must be unique and
// contain no spaces.
INSTANTIATE_TEST_SUITE_P(Engine, TunnelServiceFailureTest,
    ::testing::Values(EngineFailure { "SudoRefusesThePassword", "wrong password", nullptr, withTunDeadline(1500ms),
                          [] { return QStringLiteral("Could not connect: the tunnel core stopped (exit code 1)"); } },
        EngineFailure { "CoreEndsAtOnce", TunnelServiceFixture::password, "CORVANE_FAKE_XRAY_EXIT",
            withSocksDeadline(std::chrono::hours(1)),
            [] { return QStringLiteral("Could not connect: the proxy core stopped (exit code 1)"); } },
        EngineFailure { "CoreNeverOpensItsPort", TunnelServiceFixture::password, "CORVANE_FAKE_XRAY_SILENT",
            withSocksDeadline(1500ms), &S::vpnCoreFailed }),
    [](const ::testing::TestParamInfo<EngineFailure> &info) { return std::string(info.param.name); });

TEST_F(TunnelServiceConnectTest, EmptyCatalogueAsksForAKey)
{
    auto service = makeService(manualOptions());
    // The selection is told that loading is over although nothing was stored, so the connect meets
    // an empty catalogue and not one still loading.
    test::await(selection->handle(ServerSelectionLoaded {}));
    // With a password in place, the missing server is the only thing left to stop the connect.
    storePassword(QString::fromLatin1(password));

    connectToEnd();

    EXPECT_EQ(messages, QStringList { S::addKeyFirst() });
    EXPECT_EQ(vpn->state(), idle);
    EXPECT_EQ(logCount(QStringLiteral("No usable server selection; connect cancelled")), 1);
    EXPECT_TRUE(engineUntouched());
}

TEST_F(TunnelServiceConnectTest, FastestWithThePriorityServiceDownTellsOfNetworkProblems)
{
    auto service = makeService(manualOptions());
    // No server is picked, so the selection stays on fastest, which needs the priority service to
    // choose one.
    storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) });
    ASSERT_TRUE(selection->state().isFastest());
    storePassword(QString::fromLatin1(password));
    // Storing the catalogue may have reported statuses too; from here on only those caused by the
    // connect count.
    catalogStatuses.clear();

    connectToEnd();

    EXPECT_EQ(messages, QStringList { S::priorityNetworkIssue() });
    EXPECT_EQ(vpn->state(), idle);
    EXPECT_TRUE(engineUntouched());
    // The message comes without waiting for the catalogue, which goes through loading back to
    // ready, so the end of that has to be waited for separately.
    ASSERT_TRUE(test::spinUntil([&] { return selection->state().status() == ServerCatalogStatus::ready; }));
    ASSERT_FALSE(catalogStatuses.isEmpty());
    EXPECT_EQ(catalogStatuses.first(), ServerCatalogStatus::loading);
    EXPECT_EQ(catalogStatuses.last(), ServerCatalogStatus::ready);
}

} // namespace

namespace {

TEST_F(TunnelServiceConnectTest, QmlTogglesTheRegistrysServiceAndSeesTheConnectionTime)
{
    auto service = makeService(manualOptions());
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    storePassword(QString::fromLatin1(password));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The properties are bindings, so they follow the service only if its change signals reach
    // QML. The test never sets them itself.
    component.setData("import QtQml\n"
                      "import Corvane\n"
                      "QtObject {\n"
                      "    readonly property string time: VpnConnection.durationText\n"
                      "    readonly property int rail: VpnConnection.rail\n"
                      "    function toggle() { VpnConnection.toggle() }\n"
                      "}\n",
        QUrl());
    // create() gives null when the text does not compile or an import is not found, and the error
    // string then tells which.
    std::unique_ptr<QObject> screen(component.create());
    ASSERT_NE(screen, nullptr) << component.errorString().toStdString();

    QMetaObject::invokeMethod(screen.get(), "toggle");
    ASSERT_TRUE(test::spinUntil([&] { return vpn->state() == connected; }));
    EXPECT_EQ(service->operationSeq(), 1) << "the registry's instance did the work";
    clock.now += 75s;
    // Timers are fired by hand here, so moving the clock by 75 seconds changes nothing until the
    // repeating one-second timer fires. The search runs from the back to take the one armed last.
    const auto ticker = std::find_if(timers->armed.crbegin(), timers->armed.crend(),
        [](const ManualTimers::Armed &timer) { return timer.repeat && timer.interval == 1s; });
    ASSERT_NE(ticker, timers->armed.crend());
    ticker->fire();
    EXPECT_EQ(screen->property("time").toString(), QStringLiteral("00:01:15"));
    EXPECT_EQ(screen->property("rail").toInt(), int(VpnConnectionView::Rail::On));

    QMetaObject::invokeMethod(screen.get(), "toggle");
    // Waits for the link to go down, not for idle: the disconnecting phase ends only when the
    // settle timer is fired below.
    ASSERT_TRUE(test::spinUntil([&] { return !vpn->state().isConnected(); }));
    ASSERT_TRUE(test::spinUntil([&] { return !timers->oneShots(1s).isEmpty(); }));
    // The settle timer is the one-second timer that does not repeat. Firing it ends the
    // disconnecting phase at once, so idle can be checked without another wait.
    timers->oneShots(1s).last().fire();
    EXPECT_EQ(vpn->state(), idle);
    EXPECT_EQ(screen->property("time").toString(), QStringLiteral("00:00:00"));
    EXPECT_EQ(screen->property("rail").toInt(), int(VpnConnectionView::Rail::Off));
    // Each toggle counts as one operation, so the connect was the first and the disconnect the
    // second.
    EXPECT_EQ(service->operationSeq(), 2);
}

} // namespace

// A stored link the compiler refuses: the user learns what is wrong, and neither the message nor
// the log quotes the link with its key.
TEST_F(TunnelServiceConnectTest, ALinkTheCompilerRefusesIsReportedWithoutTheKey)
{
    auto service = makeService(manualOptions());
    const QString secret = QStringLiteral("99999999-8888-7777-6666-555555555555");
    // The catalogue accepts this link, as the size check shows. The unknown transport type
    // "carrier" is refused only when the connect compiles the link into a core configuration.
    const QList<Server> servers = storeCatalogue(
        { QStringLiteral("vless://") + secret + QStringLiteral("@127.0.0.1:443?type=carrier&security=none#x") });
    ASSERT_EQ(servers.size(), 1);
    pick(servers.first());
    storePassword(QString::fromLatin1(password));

    connectToEnd();

    // The message carries the reason alone, so the user can see what is wrong without the link
    // being repeated.
    EXPECT_EQ(messages, QStringList { S::connectFailed(QStringLiteral("Unsupported transport")) });
    EXPECT_EQ(vpn->state(), idle);
    EXPECT_TRUE(logHas(QStringLiteral("Error connecting to VPN")));
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        EXPECT_FALSE(entry.message.contains(secret)) << entry.message.toStdString();
    // Compiling comes before the engine writes or starts anything, so a refused link leaves
    // nothing to clean up.
    EXPECT_TRUE(engineUntouched());
}
