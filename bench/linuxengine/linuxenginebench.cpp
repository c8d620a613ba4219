// Connect (the call until the engine reports connected: core found, configuration compiled,
// routing up, the core listening) and disconnect (until everything is down) of the Linux engine
// with the real v2ray, in a NetnsLab client namespace. The engine runs in a driver process of its
// own and times itself; each iteration's time is what it reports. Goals: connect <= 1.0 s,
// disconnect <= 0.3 s. Root only.
//
//   build/bench/linuxengine/corvane_linux_engine_bench --benchmark_repetitions=5

#include "helpertestbus.h"
#include "netns/netnslab.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

using namespace corvane::test;

namespace {

// The lab and bus that the benchmarks share. An empty why means the setup succeeded; otherwise it
// holds the reason that run() reports, and the pointers may be null.
struct Bench
{
    std::unique_ptr<NetnsLab> lab;
    std::unique_ptr<HelperTestBus> bus;
    QString why;
};

// Built on the first call and kept, a failure included: later benchmarks skip with the same reason
// instead of trying the setup again.
Bench &bench()
{
    static Bench b = [] {
        Bench made;
        made.why = NetnsLab::unavailableReason();
        if (!made.why.isEmpty())
            return made;
        made.lab = std::make_unique<NetnsLab>();
        QString error;
        if (!made.lab->buildAll(&error)) {
            made.why = error;
            return made;
        }
        made.bus = std::make_unique<HelperTestBus>();
        made.bus->useRealBackend({ QStringLiteral("CORVANE_HELPER_TEST_CORE_USER=nobody"),
                                     QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR=") + made.lab->dir() + QStringLiteral("/run"),
                                     QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV=SSL_CERT_FILE=") + made.lab->caFile() },
            made.lab->client());
        // Starting the bus without the helper lets the polkit answer be set first; the helper
        // follows only then.
        made.why = made.bus->start(HelperTestBus::Options { .startHelper = false });
        if (made.why.isEmpty()) {
            made.bus->setPolkit(QStringLiteral("*"), QStringLiteral("allow"));
            if (!made.bus->startHelper())
                made.why = QStringLiteral("the helper did not start");
        }
        return made;
    }();
    return b;
}

// Waits up to 20 s for the driver's own report and takes its third space-separated field: "done
// connect 412.5" gives 412.5. On a timeout ok is false and the 0 returned is no measurement.
double reportedMs(Child *driver, const char *what, bool *ok)
{
    QString line;
    *ok = driver->waitForLine(QStringLiteral("done %1 ").arg(QLatin1String(what)), 20000, &line);
    return *ok ? line.section(QLatin1Char(' '), 2, 2).toDouble() : 0;
}

// An iteration both connects and disconnects, whichever of the two is timed, so that the next one
// starts disconnected; timeConnect only picks the figure reported.
void run(benchmark::State &state, bool throughHelper, bool timeConnect, const char *tag)
{
    Bench &b = bench();
    if (!b.why.isEmpty()) {
        state.SkipWithError(b.why.toStdString().c_str());
        return;
    }
    const QString resolv = b.lab->dir() + QStringLiteral("/resolv.conf");
    {
        // The inner block closes the file, and so flushes it, before the driver that is given its
        // path starts.
        QFile file(resolv);
        file.open(QIODevice::WriteOnly);
        file.write("nameserver 192.0.2.53\n");
    }
    QStringList command;
    // env sets the bus address for the driver alone and leaves this process's environment as it
    // is.
    if (throughHelper)
        command << findProgram(QStringLiteral("env")) << QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + b.bus->address();
    command << QStringLiteral(CORVANE_ENGINE_DRIVER) << QStringLiteral("--side")
            << (throughHelper ? QStringLiteral("helper") : QStringLiteral("in-process")) << QStringLiteral("--resolv-conf")
            << resolv << QStringLiteral("--core-user") << QStringLiteral("nobody") << QStringLiteral("--runtime-dir")
            << b.lab->dir() + QStringLiteral("/run") << QStringLiteral("--core-env")
            << QStringLiteral("SSL_CERT_FILE=") + b.lab->caFile();
    // One driver serves all iterations of a run; its start-up is over before the first connect is
    // sent and is not in the times.
    Child *driver = b.lab->spawn(b.lab->client(), command);
    if (!driver->waitForLine(QStringLiteral("ready"), 10000)) {
        state.SkipWithError("the engine driver did not start");
        return;
    }
    const QString link = b.lab->shareLink(*NetnsLab::proxyInbound(QString::fromLatin1(tag)));
    for (auto _ : state) {
        bool ok = false;
        driver->send(QStringLiteral("connect ") + link);
        const double connectMs = reportedMs(driver, "connect", &ok);
        // Leaving by break rather than return lets the driver be shut down below the loop.
        if (!ok) {
            std::cerr << driver->output().toStdString();
            state.SkipWithError("connect failed");
            break;
        }
        driver->send(QStringLiteral("disconnect"));
        const double disconnectMs = reportedMs(driver, "disconnect", &ok);
        if (!ok) {
            state.SkipWithError("disconnect failed");
            break;
        }
        // With 820 ms to connect and 140 ms to disconnect, a disconnect benchmark reports 0.14 s.
        state.SetIterationTime((timeConnect ? connectMs : disconnectMs) / 1000.0);
    }
    driver->closeInput();
    driver->waitForExit(5000);
}

void InProcessConnect(benchmark::State &state) { run(state, false, true, "vmess-tls"); }
void InProcessDisconnect(benchmark::State &state) { run(state, false, false, "vmess-tls"); }
void HelperConnect(benchmark::State &state) { run(state, true, true, "vmess-tls"); }
void HelperDisconnect(benchmark::State &state) { run(state, true, false, "vmess-tls"); }

// The fixed count keeps the library from calling run() several times to find one, which would
// spawn a driver each time.
BENCHMARK(InProcessConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(InProcessDisconnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(HelperConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(HelperDisconnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The static would otherwise outlive app. It is emptied here while the application object
    // exists, the bus with its helper before the lab whose namespace the helper runs in.
    bench().bus.reset();
    bench().lab.reset();
    benchmark::Shutdown();
    return 0;
}
