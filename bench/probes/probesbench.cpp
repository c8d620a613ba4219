// Checking a whole group through Debian's real v2ray, on 127.0.0.1, in the real server page.
//
//   corvane_probes_bench [--servers N] [--silent S] [--per-core K] [--cores C] [--requests R]
//
// bench/probes/loopback.py serves the group: N - S answering VLESS servers (v2ray, 100 inbounds
// per process), S silent ones (they take the connection and never answer) and the connectivity
// check over HTTPS with a test CA (SSL_CERT_FILE). The program side is what the program runs:
// the server page (ChooseServerPage in a Qt Quick window), ServerPingCubit and LatencyProbes
// with the core CoreLocator finds. Printed: wall time of the whole check, answered and failed
// servers, the most probe cores at once, peak memory of this program plus its probe cores, and
// the longest gap between two frames while the check ran (the window is asked for a frame after
// every frame). The check's test CA is added to Qt's default trust, as a machine's store
// would hold it (Qt does not read SSL_CERT_FILE). --per-core 1 gives the design of one core per server; --per-core 1 --cores 1 is
// one server after another, as before groups were batched. Needs a display (xvfb-run -a).

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/data/localdatasource.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"
#include "app/presentation/serverpingcubit.h"
#include "app/services/navigation/appnavigator.h"
#include "base/async.h"
#include "base/memorypolicy.h"
#include "base/serviceregistry.h"
#include "engine/latencyprobes.h"
#include "engine/processtable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <memory>

using namespace corvane;

namespace {

int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

QString commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' '));
}

qint64 residentBytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    memory::applyProcessPolicy();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int total = option(args, QStringLiteral("--servers"), 1000);
    const int silent = option(args, QStringLiteral("--silent"), 100);
    const ProbeLimits limits { .serversPerCore = option(args, QStringLiteral("--per-core"), ProbeLimits {}.serversPerCore),
        .maxCores = option(args, QStringLiteral("--cores"), ProbeLimits {}.maxCores),
        .maxRequests = option(args, QStringLiteral("--requests"), ProbeLimits {}.maxRequests) };

    QTemporaryDir dir;
    QProcess servers;
    servers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    servers.start(QStringLiteral("python3"), { QStringLiteral(CORVANE_BENCH_LOOPBACK), dir.path(),
        QString::number(total - silent), QString::number(silent) });
    while (!servers.canReadLine() && servers.waitForReadyRead(120000)) { }
    if (!servers.canReadLine()) {
        std::fprintf(stderr, "the loopback servers did not start\n");
        return 1;
    }
    const QJsonObject setup = QJsonDocument::fromJson(servers.readLine()).object();
    QStringList links;
    for (const QJsonValue &link : setup.value(QStringLiteral("links")).toArray())
        links << link.toString();
    qputenv("CORVANE_CONNECTIVITY_URL", setup.value(QStringLiteral("checkUrl")).toString().toUtf8());
    // The cores read the test CA from SSL_CERT_FILE; Qt does not, so this program trusts it as a
    // machine's own store would.
    const QString caFile = setup.value(QStringLiteral("caFile")).toString();
    qputenv("SSL_CERT_FILE", caFile.toUtf8());
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(caFile));
    QSslConfiguration::setDefaultConfiguration(trust);

    QObject owner;
    LatencyProbes probes(&owner, [](const LogArea &area, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(area.decorateLocally(message)));
    }, LatencyProbes::locatedCore(), limits);

    services().resetForTests();
    auto local = std::make_shared<LocalDataSource>(
        std::make_shared<SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))),
        std::make_shared<MemoryCredentialStore>());
    services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
    services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
    services().registerLazySingleton<ApiClient>([] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
    services().registerLazySingleton<LocalDataSource>([local] { return local; });
    services().registerLazySingleton<SubscriptionRepository>([] {
        return std::make_shared<SubscriptionRepository>(services().get<LocalDataSource>(), services().get<ApiClient>());
    });
    services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
    services().registerLazySingleton<ServerSelectionBloc>([] {
        return std::make_shared<ServerSelectionBloc>(
            services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
    });
    services().registerLazySingleton<ServerPingCubit>([&probes] {
        return std::make_shared<ServerPingCubit>(ServerPingCubit::GroupProbe(
            [&probes](QStringList group, ProbeObserver observer, std::shared_ptr<ProbeStop> stop) -> QCoro::Task<> {
                if (qEnvironmentVariableIsSet("CORVANE_BENCH_LIST_ONLY")) {
                    // The list's own part: no probe at all, every server fails after a second.
                    co_await delay(std::chrono::milliseconds(1000));
                    for (int i = 0; i < group.size(); ++i)
                        observer.finished(i, -1);
                    co_return;
                }
                co_await probes.probeLinks(std::move(group), std::move(observer), std::move(stop));
            }));
    });

    bool loaded = false;
    [](QStringList stored, bool *done) -> QCoro::Task<> {
        co_await services().get<SubscriptionRepository>()->save(StoredSubscription(stored,
            QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), SubscriptionSource::manual, std::nullopt, std::nullopt,
            std::nullopt));
        co_await services().get<ServerSelectionBloc>()->handle(ServerSelectionLoaded {});
        *done = true;
    }(links, &loaded);
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvane/qml/servers/ChooseServerPage.qml")));
    view.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // Frames back to back for as long as the check runs.
    QElapsedTimer clock;
    clock.start();
    qint64 checkStart = 0;
    qint64 lastFrame = -1;
    qint64 worstGap = 0;
    long frames = 0;
    bool measuring = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && lastFrame >= 0) {
            worstGap = std::max(worstGap, now - lastFrame);
            if (now - lastFrame > 50'000'000 && qEnvironmentVariableIsSet("CORVANE_BENCH_GAPS"))
                std::fprintf(stderr, "gap %.0f ms ending at %.0f ms\n", double(now - lastFrame) / 1e6,
                    double(now - checkStart) / 1e6);
        }
        lastFrame = now;
        ++frames;
        view.update();
    });

    // How late a 5 ms timer fires: time the event loop itself was held up, whatever the drawing.
    qint64 lastTick = -1;
    qint64 worstStall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && lastTick >= 0) {
            worstStall = std::max(worstStall, now - lastTick - 5'000'000);
            if (now - lastTick > 45'000'000 && qEnvironmentVariableIsSet("CORVANE_BENCH_GAPS"))
                std::fprintf(stderr, "stall %.0f ms ending at %.0f ms\n", double(now - lastTick) / 1e6,
                    double(now - checkStart) / 1e6);
        }
        lastTick = now;
    });
    ticker.start(5);

    // Counted on a thread of its own: a walk through /proc must not hold up the window.
    std::atomic<int> mostCores = 0;
    std::atomic<qint64> peakBytes = 0;
    std::atomic<bool> sampling = true;
    const qint64 self = QCoreApplication::applicationPid();
    std::thread sampler([&] {
        while (sampling) {
            int cores = 0;
            qint64 bytes = residentBytes(self);
            for (qint64 child : ProcessTable::childrenOf(self)) {
                if (!commandLine(child).contains(QLatin1String("stdin:")))
                    continue;
                ++cores;
                bytes += residentBytes(child);
            }
            mostCores = std::max(mostCores.load(), cores);
            peakBytes = std::max(peakBytes.load(), bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    QList<Server> group;
    for (const Server &server : services().get<ServerSelectionBloc>()->state().servers())
        if (server.isRegular())
            group.append(server);
    auto cubit = services().get<ServerPingCubit>();
    bool done = false;
    QElapsedTimer wall;
    wall.start();
    measuring = true;
    lastFrame = -1;
    checkStart = clock.nsecsElapsed();
    view.update();
    [](std::shared_ptr<ServerPingCubit> ping, QList<Server> servers, bool *finished) -> QCoro::Task<> {
        co_await ping->checkCategory(Server::regularCategory, servers);
        *finished = true;
    }(cubit, group, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 elapsed = wall.elapsed();
    measuring = false;
    sampling = false;
    sampler.join();

    int answered = 0;
    int failed = 0;
    for (const Server &server : group) {
        const PingStatus status = cubit->state().statusFor(server.id());
        answered += status == PingStatus::ok;
        failed += status == PingStatus::fail;
    }
    std::printf("servers %d (silent %d), %d per core, %d cores, %d requests at once\n", int(group.size()), silent,
        limits.serversPerCore, limits.maxCores, limits.maxRequests);
    std::printf("wall_ms %lld answered %d failed %d most_cores %d peak_mb %.0f worst_frame_gap_ms %.1f frames %ld "
                "worst_loop_stall_ms %.1f\n",
        static_cast<long long>(elapsed), answered, failed, mostCores.load(), double(peakBytes.load()) / 1e6, double(worstGap) / 1e6,
        frames, double(worstStall) / 1e6);

    services().resetForTests();
    servers.closeWriteChannel();
    servers.waitForFinished(10000);
    return 0;
}
