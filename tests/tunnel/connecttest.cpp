// Connecting and disconnecting through the stand-in cores and macOS commands.
#include "tunneltestsupport.h"

#include "engine/tunconfig.h"

#include "links/xrayprofile.h"
#include "engine/loopbackports.h"
#include "engine/macosdnsoverride.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

using namespace corvane;
using namespace tunneltest;

namespace {

// The configuration text the compiler gives for `link` on these local ports.
QString compiled(const QString &link, links::LocalPorts ports = {})
{
    // With the default ports the text can equal the engine's config.json only when the core got
    // its preferred ports.
    return QString::fromStdString(links::XrayProfile(links::ShareLink::parse(link.toStdString()), true, ports).encode());
}

// One GET through a SOCKS5 proxy on 127.0.0.1; the body, or nullopt when it failed.
std::optional<QByteArray> fetchThroughSocks(int socksPort, const QUrl &url)
{
    // The reply belongs to the client and goes with it at the end of the function; the body is
    // returned as a copy of its own.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    QNetworkReply *reply = client.get(QNetworkRequest(url));
    // The wait turns this thread's event loop, which also lets a web server living in the test
    // answer the request.
    waitUntil([reply] { return reply->isFinished(); });
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    return reply->readAll();
}

// The link goes in twice, parsed and as text, and both must come from the same string.
DesktopConnectOptions optionsFor(const QString &link, const QString &sudoPassword)
{
    return DesktopConnectOptions { .bypassRuleSets = { QStringLiteral("geoip-ru") },
        .link = links::ShareLink::parse(link.toStdString()),
        .ipv6Enabled = false,
        .sudoPassword = sudoPassword,
        .vlessUrl = link };
}

// Matches a part of the command line among the children of this test only, so another copy of a
// core on the machine is not counted. A sudo line that names the core matches too.
QList<qint64> processesRunning(const QString &needle)
{
    QList<qint64> found;
    // Kept in a local so that both ends of the loop are iterators of the same map.
    const auto children = liveChildrenOfThisTest();
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        if (it.value().contains(needle))
            found << it.key();
    }
    return found;
}

class ConnectTest : public TunnelFixture
{
};

// Follows one whole session: connect, a request through the core, the TUN configuration, the DNS
// override and its backup, then disconnect and the way back to the first state.
TEST_F(ConnectTest, EndToEndThroughTheStandInsAndBackToTheUsersDns)
{
    QHttpServer web;
    int hits = 0;
    web.route(QStringLiteral("/hello"), [&hits] {
        ++hits;
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("hello through the tunnel"));
    });
    // Port 0 lets the system pick a free one; 0 as the answer means that listening failed.
    const quint16 webPort = web.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(webPort, 0);
    // Asked before the connect, because afterwards the core itself would hold the ports. When
    // something else on the machine holds one, the checks on fixed ports are skipped and the rest
    // still runs.
    const bool preferredPortsFree = LoopbackPorts::canListen(10808) && LoopbackPorts::canListen(10085);

    auto tunnel = makeTunnel();
    const DesktopConnectOptions options = optionsFor(localLink, QString::fromLatin1(password));
    run(tunnel->connect(options));

    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0], DesktopTunnelStatus::connected());
    EXPECT_TRUE(tunnel->hasCoreProcess());
    EXPECT_TRUE(tunnel->hasTunProcess());
    if (preferredPortsFree) {
        EXPECT_EQ(tunnel->socksPort(), 10808);
        EXPECT_EQ(readText(writableDir() + QStringLiteral("/config.json")), compiled(localLink));
    }

    // The core is a working SOCKS proxy: a request through it reaches the local server.
    const auto body
        = fetchThroughSocks(tunnel->socksPort(), QUrl(QStringLiteral("http://127.0.0.1:%1/hello").arg(webPort)));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, QByteArrayLiteral("hello through the tunnel"));
    // Exactly one hit shows that the body came from this server and that the request was not
    // repeated.
    EXPECT_EQ(hits, 1);

    // sing-box ran as root on the patched configuration.
    const QString tunPath = writableDir() + QStringLiteral("/tun.json");
    // With -S sudo reads the password from its standard input, which is what keeps it off the
    // command line checked at the end.
    EXPECT_TRUE(commands().contains(QStringLiteral("sudo -S %1/sing-box run -c %2").arg(resourcesDir(), tunPath)));
    // This joins the two stages: the TUN must send its traffic to the port on which the core
    // really listens.
    EXPECT_EQ(readJson(tunPath)["outbounds"][0]["server_port"], tunnel->socksPort());

    // Every enabled service points at the public resolvers; the previous servers are on disk.
    const QStringList publicResolvers = MacosDnsOverride::overrideServers();
    EXPECT_EQ(dnsOf(QStringLiteral("Wi-Fi")), publicResolvers);
    EXPECT_EQ(dnsOf(QStringLiteral("USB 10/100/1000 LAN")), publicResolvers);
    // This service is not among the enabled ones, so its own server stays and it is absent from
    // the backup below.
    EXPECT_EQ(dnsOf(QStringLiteral("Bluetooth PAN")), QStringList { QStringLiteral("10.0.0.1") });
    const QString backupPath = writableDir() + QStringLiteral("/dns_backup.json");
    // An empty list records a service without servers of its own. It must still be in the backup,
    // or the restore would not know that the public resolvers have to be removed from it.
    EXPECT_EQ(readText(backupPath), QStringLiteral(R"({"Wi-Fi":["192.168.1.1","fd00::1"],"USB 10/100/1000 LAN":[]})"));

    run(tunnel->disconnect());

    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[1], DesktopTunnelStatus::disconnected());
    EXPECT_EQ(
        dnsOf(QStringLiteral("Wi-Fi")), (QStringList { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") }));
    EXPECT_TRUE(dnsOf(QStringLiteral("USB 10/100/1000 LAN")).isEmpty());
    // networksetup takes the word "empty" to clear the list, which is how the empty entry of the
    // backup is put back.
    EXPECT_TRUE(commands().contains(QStringLiteral("networksetup -setdnsservers USB 10/100/1000 LAN empty")));
    // A backup still on disk would mean that a restore is pending, so it has to go once every
    // service is back.
    EXPECT_FALSE(QFile::exists(backupPath));
    EXPECT_FALSE(tunnel->hasCoreProcess());
    EXPECT_FALSE(tunnel->hasTunProcess());
    // A process may need a moment to end after disconnect returns, so this waits instead of
    // looking once.
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); })) << liveChildrenOfThisTest().size();

    // The password never showed up in a log line or on a command line.
    for (const QString &line : std::as_const(logs))
        EXPECT_FALSE(line.contains(QLatin1String(password))) << line.toStdString();
    for (const QString &command : commands())
        EXPECT_FALSE(command.contains(QLatin1String(password))) << command.toStdString();
}

// One port number has to agree in four places: the tunnel's own answer, the log line, the core's
// inbound and the TUN's outbound. A mismatch would leave the TUN sending to a port where no core
// listens.
TEST_F(ConnectTest, ABusySocksPortMovesTheCoreTheTunAndTheLogToAnotherPort)
{
    QTcpServer blocker;
    blocker.listen(QHostAddress::LocalHost, 10808); // or someone else already holds it
    // What counts is that the port is taken, whoever holds it; without that the test would pass
    // through the ordinary path.
    ASSERT_FALSE(LoopbackPorts::canListen(10808));

    auto tunnel = makeTunnel();
    run(tunnel->connect(optionsFor(localLink, QString::fromLatin1(password))));

    const int port = tunnel->socksPort();
    EXPECT_NE(port, 10808);
    EXPECT_TRUE(logs.contains(QStringLiteral("[VPN] port 10808 is busy, using %1 instead").arg(port)));
    const QString configText = readText(writableDir() + QStringLiteral("/config.json"));
    const json config = json::parse(configText.toStdString());
    // Pins the first inbound as the proxy one, so that the port compared next is the SOCKS port
    // and not that of another inbound.
    EXPECT_EQ(config["inbounds"][0]["tag"], "in_proxy");
    EXPECT_EQ(config["inbounds"][0]["port"], port);
    EXPECT_EQ(readJson(writableDir() + QStringLiteral("/tun.json"))["outbounds"][0]["server_port"], port);
    // The configuration only states the port; this shows that the core answers on it.
    EXPECT_TRUE(run(LoopbackPorts::answers(static_cast<quint16>(port), std::chrono::seconds(5))));

    run(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
}

// The same number stands for two things here, the local inbound and the remote server. Replacing
// 10808 throughout the configuration would move both and send the core to the wrong server port.
TEST_F(ConnectTest, AServerOnTheDefaultLocalPortKeepsItsPortWhenTheLocalOneMoves)
{
    QTcpServer blocker;
    blocker.listen(QHostAddress::LocalHost, 10808);
    ASSERT_FALSE(LoopbackPorts::canListen(10808));
    // The server itself listens on 10808 (on another host): only the local inbound may move.
    const QString link = QStringLiteral("trojan://secret@192.0.2.7:10808?security=tls&sni=example.com#far");

    auto tunnel = makeTunnel();
    run(tunnel->connect(optionsFor(link, QString::fromLatin1(password))));

    const json config = json::parse(readText(writableDir() + QStringLiteral("/config.json")).toStdString());
    EXPECT_NE(config["inbounds"][0]["port"], 10808);
    EXPECT_EQ(config["inbounds"][0]["port"], tunnel->socksPort());
    EXPECT_EQ(config["outbounds"][0]["settings"]["servers"][0]["port"], 10808) << config.dump();
    EXPECT_EQ(config["outbounds"][0]["settings"]["servers"][0]["address"], "192.0.2.7");

    run(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
}

TEST_F(ConnectTest, ACoreThatExitsAtOnceFailsWithItsExitWithoutWaitingOutTheDeadline)
{
    // Set before the connect, because the core inherits the environment when it starts.
    qputenv("CORVANE_FAKE_XRAY_EXIT", "3");
    // A deadline that no test run outlives: only the exit of the core can end the wait.
    auto tunnel = makeTunnel({ .xraySocksDeadline = std::chrono::hours(1) });

    try {
        run(tunnel->connect(optionsFor(localLink, QString::fromLatin1(password))));
        // FAIL returns from the test without throwing, so the handler below sees only what connect
        // threw. An exception of another type passes it by and fails the test as well.
        FAIL() << "connect succeeded";
    } catch (const DesktopTunnelException &error) {
        EXPECT_EQ(error.failure(), DesktopTunnelFailure::coreStopped);
        // The loss carries the core's last output along with the code, so the cause reaches the
        // caller and not only the log.
        EXPECT_EQ(error.loss(),
            (TunnelLoss { .part = TunnelPart::proxyCore,
                .exitCode = 3,
                .lastLines = QStringLiteral("fake xray: exiting at once with code 3") }));
        EXPECT_EQ(error.toString(), QStringLiteral("DesktopTunnelException(coreStopped)\nxray exited with code 3"));
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("[xray] fake xray: exiting at once with code 3")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[xray] exited with code 3")));
    // Exactly one status: the failed attempt ends in disconnected and never reported connected in
    // between.
    EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::disconnected() });
    // The core comes first and the TUN second, so a core that fails must end the connect before
    // sudo is asked for anything.
    EXPECT_TRUE(commands().filter(QStringLiteral("sudo")).isEmpty()) << "no TUN was started";
}

// Here the core is already running when the second stage fails, so the connect has to stop it
// again and leave the DNS servers as they were.
TEST_F(ConnectTest, AWrongSudoPasswordFailsTheTunStageAndLeavesNothingRunning)
{
    auto tunnel = makeTunnel({ .tunReadyDeadline = std::chrono::hours(1) });

    // sudo refuses the password and ends: the TUN stage's process is gone, and the connect
    // says so at once instead of waiting for the TUN.
    try {
        run(tunnel->connect(optionsFor(localLink, QStringLiteral("not the password"))));
        FAIL() << "connect succeeded";
    } catch (const DesktopTunnelException &error) {
        EXPECT_EQ(error.failure(), DesktopTunnelFailure::coreStopped);
        // The loss is optional and is dereferenced next, so the test has to stop when there is
        // none.
        ASSERT_TRUE(error.loss().has_value());
        EXPECT_EQ(error.loss()->part, TunnelPart::tunCore);
        EXPECT_EQ(error.loss()->exitCode, 1);
        EXPECT_TRUE(error.loss()->lastLines.contains(QLatin1String("Sorry, try again."))) << error.loss()->lastLines.toStdString();
    }
    EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::disconnected() });
    EXPECT_TRUE(logsContain(QStringLiteral("Sorry, try again.")));
    // The process that ended is sudo, yet its exit is logged under the name of the core it was to
    // run.
    EXPECT_TRUE(logs.contains(QStringLiteral("[sing-box] exited with code 1")));
    EXPECT_FALSE(tunnel->hasCoreProcess());
    EXPECT_FALSE(tunnel->hasTunProcess());
    EXPECT_EQ(
        dnsOf(QStringLiteral("Wi-Fi")), (QStringList { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") }));
    EXPECT_FALSE(QFile::exists(writableDir() + QStringLiteral("/dns_backup.json")));
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }));
    for (const QString &line : std::as_const(logs))
        EXPECT_FALSE(line.contains(QStringLiteral("not the password"))) << line.toStdString();
}

// Two cores overlap: the first is told to stop but lingers, the second starts, and only then does
// the first one end. Its late exit must not be taken for the exit of the second.
TEST_F(ConnectTest, TheExitOfAStoppedCoreDoesNotClearItsSuccessor)
{
    // The first core lingers after its stop signal until this file exists.
    const QString release = stateDir() + QStringLiteral("/release-cores");
    qputenv("CORVANE_FAKE_XRAY_TERM_HOLD", release.toLocal8Bit());
    auto tunnel = makeTunnel();
    const DesktopConnectOptions options = optionsFor(localLink, QString::fromLatin1(password));

    run(tunnel->connect(options));
    // The pid is noted now, since later two cores with the same kind of command line may be
    // running.
    const QList<qint64> firstCore = processesRunning(QStringLiteral("/xray run -c"));
    ASSERT_EQ(firstCore.size(), 1);
    run(tunnel->disconnect());
    // Shows that disconnect does not wait for the core's end; without this overlap the rest would
    // prove nothing.
    ASSERT_TRUE(processAlive(firstCore[0])) << "the stopped core is still on its way out";
    // Only the core is meant to linger; the first TUN process has to be gone before the second
    // connect starts its own.
    ASSERT_TRUE(waitUntil([] { return processesRunning(QStringLiteral("sing-box run")).isEmpty(); }));

    run(tunnel->connect(options));
    const int secondPort = tunnel->socksPort();
    // From here on the hold is lifted for both cores, so the second one can end promptly at the
    // last disconnect.
    writeText(release, "go");
    ASSERT_TRUE(waitUntil([&] { return !processAlive(firstCore[0]); }));
    QCoreApplication::processEvents(); // let the exit notification arrive

    // If the exit handler cleared the handle without looking at which process had ended, this
    // would be false, and the disconnect below would have no core to stop.
    EXPECT_TRUE(tunnel->hasCoreProcess());
    EXPECT_TRUE(run(LoopbackPorts::answers(static_cast<quint16>(secondPort), std::chrono::seconds(5))));
    run(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([] { return liveChildrenOfThisTest().isEmpty(); }))
        << "the second core was stopped through its handle";
}

TEST_F(ConnectTest, WithoutShippedResourcesNothingStarts)
{
    // The plug-in answers null when its "Resources/x64" folder is missing.
    const QString empty = stateDir() + QStringLiteral("/no-plugin-resources");
    QDir().mkpath(empty);
    qputenv("CORVANE_PLUGIN_RESOURCES_DIR", empty.toLocal8Bit());
    // With a deadline of an hour, a connect that went on to wait for a core would hang visibly
    // instead of failing in a way that looks right.
    auto tunnel = makeTunnel({ .xraySocksDeadline = std::chrono::hours(1) });

    EXPECT_THROW(run(tunnel->connect(optionsFor(localLink, QString::fromLatin1(password)))), DesktopTunnelException);
    // The probe does not throw like connect: -1 is its answer when there is no result.
    EXPECT_EQ(run(tunnel->probeLink(localLink)), -1);
    EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::disconnected() });
    // The resources are looked for before anything is written or run, so neither a configuration,
    // a log line nor a command is left behind.
    EXPECT_FALSE(QFile::exists(writableDir() + QStringLiteral("/config.json")));
    EXPECT_TRUE(logs.isEmpty()) << logs.join(u'\n').toStdString();
    EXPECT_TRUE(commands().isEmpty());
}

// Disconnect may be called at any time: the status is still reported, so a listener gets its
// answer, but no command runs, not even a DNS restore.
TEST_F(ConnectTest, DisconnectWithoutConnectReportsDisconnectedAndRunsNothing)
{
    auto tunnel = makeTunnel();
    run(tunnel->disconnect());
    EXPECT_EQ(statuses, QList<DesktopTunnelStatus> { DesktopTunnelStatus::disconnected() });
    EXPECT_TRUE(commands().isEmpty());
}

TEST(DesktopTunnelStatusText, ReadsLikeTheLogExpectsIt)
{
    // The text is compared in full, with the duration and all counters at zero; the hours are not
    // padded, which gives "0:00:00.000000".
    EXPECT_EQ(DesktopTunnelStatus::connected().toString(),
        QStringLiteral("DesktopTunnelStatus(duration: 0:00:00.000000, state: DesktopConnectionState.connected, "
                       "download: 0, upload: 0, totalDownload: 0, totalUpload: 0)"));
    // Hours run on past a day instead of wrapping, and the fraction has six digits: 26 h, 3 min
    // and 4500 µs give 26:03:00.004500.
    EXPECT_EQ(formatStatusDuration(std::chrono::hours(26) + std::chrono::minutes(3) + std::chrono::microseconds(4500)),
        QStringLiteral("26:03:00.004500"));
    // Without a loss the text ends after the first line; the second line, as in "xray exited with
    // code 3", appears only with one.
    EXPECT_EQ(DesktopTunnelException(DesktopTunnelFailure::xrayNotReady).toString(),
        QStringLiteral("DesktopTunnelException(xrayNotReady)"));
    // A new failure inserted before this one would shift the numbers and so change what the tunnel
    // service makes of them.
    EXPECT_EQ(static_cast<int>(DesktopTunnelFailure::xrayNotReady), 3) << "the tunnel service maps by position";
}

} // namespace

TEST_F(ConnectTest, WithoutHomeNothingStartsAndTheErrorSaysWhy)
{
    // HOME belongs to the whole process, so it is saved here and put back before the checks, also
    // when connect throws.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    auto tunnel = makeTunnel();
    // Stays empty when nothing is thrown, so the search for the reason below then fails the test.
    std::string message;
    try {
        run(tunnel->connect(optionsFor(localLink, QString::fromLatin1(password))));
    } catch (const std::exception &error) {
        // Any standard exception is accepted; only its text is checked, because that is what tells
        // the user what to put right.
        message = error.what();
    }
    qputenv("HOME", home);

    EXPECT_NE(message.find("HOME is not set"), std::string::npos) << message;
    EXPECT_TRUE(liveChildrenOfThisTest().isEmpty()) << "no core may start without a private folder";
    // Guards against a fall-back to a shared folder: the core's configuration holds the user's
    // link and must not be written under /tmp.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/Library")));
}
