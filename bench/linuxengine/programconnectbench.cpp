// The whole program with the Linux engine in a NetnsLab client namespace (as root, doing the
// helper's work itself) under an X server: from the key press on the connect card to the
// engine's "connected" reaching the program's state, and from the next press to
// "disconnected". Times are taken in this process from the press to the program's log line.
//
//   tests/support/with-xvfb.sh build/stage/bin/corvane_linux_program_bench

#include "netns/netnslab.h"
#include "support/programundertest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane::test;

namespace {

const QString kConnected = QStringLiteral("state: DesktopConnectionState.connected");
const QString kDisconnected = QStringLiteral("state: DesktopConnectionState.disconnected");

void xdotool(const QStringList &args)
{
    runTool(QStringLiteral("xdotool"), args);
}

void ClickToConnectedAndBack(benchmark::State &state)
{
    const QString reason = NetnsLab::unavailableReason();
    if (!reason.isEmpty()) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    NetnsLab lab;
    QString error;
    if (!lab.buildAll(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // The priority hosts on the namespace's own loopback, for the "Fastest" choice.
    const QString served = lab.dir() + QStringLiteral("/priority");
    QDir().mkpath(served + QStringLiteral("/v1/servers"));
    QFile hosts(served + QStringLiteral("/v1/servers/priority"));
    hosts.open(QIODevice::WriteOnly);
    hosts.write("[\"198.51.100.1\"]");
    hosts.close();
    Child *priority = lab.spawn(lab.client(),
        { findProgram(QStringLiteral("python3")), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("8099"),
            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), served });
    priority->waitForLine(QStringLiteral("Serving HTTP"), 10000);

    Profile profile;
    profile.variables.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    profile.variables.insert(QStringLiteral("CORVANE_ENGINE"), QStringLiteral("linux"));
    profile.variables.insert(QStringLiteral("CORVANE_PLUGIN_RESOURCES_DIR"), profile.root() + QStringLiteral("/no-plugin"));
    profile.variables.insert(QStringLiteral("CORVANE_PRIORITY_BASE_URL"), QStringLiteral("http://127.0.0.1:8099"));
    profile.variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + profile.root() + QStringLiteral("/none"));
    profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_CORE_USER"), QStringLiteral("nobody"));
    profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR"), lab.dir() + QStringLiteral("/run"));
    profile.variables.insert(QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV"), QStringLiteral("SSL_CERT_FILE=") + lab.caFile());
    // The catalogue holds the one key; the program starts on the connected screen.
    profile.store(QStringLiteral("app_language"), QStringLiteral("en"));

    Program app(profile,
        Launch { .screenshot = lab.dir() + QStringLiteral("/first-frame.png"),
            .wrapper = { findProgram(QStringLiteral("ip")), QStringLiteral("netns"), QStringLiteral("exec"), lab.client() } });
    if (!app.waitForOutput(QStringLiteral("host: screenshot saved"))) {
        state.SkipWithError("the program did not start");
        return;
    }
    app.settle(1500);
    xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
        QStringLiteral("Corvane VPS"), QStringLiteral("windowfocus"), QStringLiteral("--sync") });
    // Add the key: Tab to the field, type, Return.
    xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Tab"), QStringLiteral("Tab") });
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
        lab.shareLink(*NetnsLab::proxyInbound(QStringLiteral("vmess-tls"))) });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    app.settle(1500);
    xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Tab"), QStringLiteral("Tab") });
    app.settle(300);

    const bool timeConnect = state.range(0) == 0;
    for (auto _ : state) {
        const int connects = app.count(kConnected);
        QElapsedTimer clock;
        clock.start();
        xdotool({ QStringLiteral("key"), QStringLiteral("space") });
        if (!app.waitForCount(kConnected, connects + 1, 20000)) {
            state.SkipWithError("no connection");
            break;
        }
        const double connectMs = clock.nsecsElapsed() / 1e6;
        app.settle(300);
        const int disconnects = app.count(kDisconnected);
        clock.restart();
        xdotool({ QStringLiteral("key"), QStringLiteral("space") });
        if (!app.waitForCount(kDisconnected, disconnects + 1, 20000)) {
            state.SkipWithError("no disconnection");
            break;
        }
        const double disconnectMs = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime((timeConnect ? connectMs : disconnectMs) / 1000.0);
        app.settle(1200); // past the disconnecting phase's settle time
    }
}

BENCHMARK(ClickToConnectedAndBack)
    ->ArgName("disconnect")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
