// Connect (the call until the helper answers: routing applied, the core listening) and disconnect
// (routing removed, the core gone) through the helper program with its real backend, on a private
// bus, in the client namespace of a network namespace lab, with Debian's v2ray. Root only.
//
//   sudo build/stage/bin/corvane_helper_bench --benchmark_repetitions=5

#include "helpertestbus.h"
#include "netns/linkoutbound.h"
#include "netns/netnslab.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane::test;

namespace {

// Goes both into the core's inbound in makeRig and into the Connect call's arguments, which have
// to name the same port.
constexpr int tproxyPort = 12345;

// What the benchmarks share, built once by makeRig. Members are destroyed in reverse order, so the
// bus goes before the lab whose client namespace and directory the helper uses.
struct Rig
{
    std::unique_ptr<NetnsLab> lab;
    std::unique_ptr<HelperTestBus> bus;
    QDBusConnection client{QString()};
    QString config;
    // Empty while the rig is usable. A setup failure or a failed call fills it, nothing clears it,
    // and ready() then skips the benchmark runs that follow.
    QString error;
};

Rig *rig = nullptr;

// Returns an empty string on success, else the reason. An early return leaves later members unset,
// the bus among them, so ready() has to come before any use of them.
QString makeRig(Rig &r)
{
    QString reason = NetnsLab::unavailableReason();
    if (!reason.isEmpty())
        return reason;
    r.lab = std::make_unique<NetnsLab>();
    if (!r.lab->buildAll(&reason))
        return reason;
    const QString proxy = linkOutbound(r.lab->shareLink(*NetnsLab::proxyInbound(QStringLiteral("vless-tls"))),
                                       QStringLiteral("proxy"), 0x1c1, &reason);
    if (proxy.isEmpty())
        return reason;
    // The outbound is inserted last, so a percent sequence inside it cannot be taken for a
    // placeholder.
    r.config = QStringLiteral(R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{"tag": "tproxy-in", "listen": "127.0.0.1", "port": %1, "protocol": "dokodemo-door",
                "settings": {"network": "tcp,udp", "followRedirect": true},
                "streamSettings": {"sockopt": {"tproxy": "tproxy"}}}],
  "outbounds": [%2]
})")
                   .arg(tproxyPort)
                   .arg(proxy);
    r.bus = std::make_unique<HelperTestBus>();
    r.bus->useRealBackend({QStringLiteral("CORVANE_HELPER_TEST_CORE_USER=nobody"),
                           QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR=") + r.lab->dir() + QStringLiteral("/run"),
                           QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV=SSL_CERT_FILE=") + r.lab->caFile()},
                          r.lab->client());
    // The bus comes up without the helper, so that both polkit answers are set before the helper
    // starts.
    reason = r.bus->start(HelperTestBus::Options{.startHelper = false});
    if (!reason.isEmpty())
        return reason;
    for (const char *action : {"com.corvane.vps.connect", "com.corvane.vps.disconnect"})
        r.bus->setPolkit(QString::fromLatin1(action), QStringLiteral("allow"));
    if (!r.bus->startHelper())
        return QStringLiteral("the helper did not start: ") + r.bus->helperOutput();
    r.client = r.bus->newClient();
    return {};
}

// Milliseconds the call took, or -1 with the error in rig->error.
double timed(const QDBusMessage &call)
{
    QElapsedTimer timer;
    timer.start();
    // Blocks for up to 30 s; a timeout comes back as an error message and so takes the failure
    // path below.
    const QDBusMessage reply = rig->client.call(call, QDBus::Block, 30000);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        rig->error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage() + QStringLiteral("\nhelper: ")
                     + rig->bus->helperOutput().right(2000);
        return -1;
    }
    return ms;
}

QDBusMessage connectCall()
{
    return rig->bus->connectArgs({NetnsLab::proxyAddress()}, tproxyPort, false, findProgram(QStringLiteral("v2ray")), rig->config);
}

QDBusMessage disconnectCall()
{
    return QDBusMessage::createMethodCall(QStringLiteral("com.corvane.vps.Helper"), QStringLiteral("/com/corvane/vps/Helper"),
                                          QStringLiteral("com.corvane.vps.Helper1"), QStringLiteral("Disconnect"));
}

bool ready(benchmark::State &state)
{
    if (rig->error.isEmpty())
        return true;
    state.SkipWithError(rig->error.toStdString().c_str());
    return false;
}

void BM_HelperConnect(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        // The message, with its lookup of v2ray, is built before timed() starts its clock, so only
        // the call itself counts.
        const double ms = timed(connectCall());
        // Disconnecting is not in the reported time, but the next connect needs it to start from a
        // disconnected helper. After a failed connect the short circuit leaves it out.
        if (ms < 0 || timed(disconnectCall()) < 0) {
            state.SkipWithError(rig->error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_HelperConnect)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HelperDisconnect(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        // The connect only sets up what is then taken down; its failure becomes -1 here, so both
        // calls share one error path.
        const double ms = timed(connectCall()) < 0 ? -1 : timed(disconnectCall());
        if (ms < 0) {
            state.SkipWithError(rig->error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_HelperDisconnect)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto owned = std::make_unique<Rig>();
    rig = owned.get();
    // A failure does not end the program: the benchmarks still run, and each reports this text as
    // its reason for skipping.
    rig->error = makeRig(*rig);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    owned.reset(); // the helper and its core before the namespaces, while the event loop exists
    return 0;
}
