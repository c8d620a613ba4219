// Cost of a catalogue load, by the number of stored links (mixed vless, vmess in both forms,
// trojan and shadowsocks in base64 and plain form, with remarks and some node labels):
//   FromSubscription/N  ServerMapper::fromSubscription of a record already in memory
//   StoredRead/N        StoredSubscription::fromJsonText of the stored text
//   SelectionLoad/N     one full load of the selection state: the stored JSON read from a real
//                       settings file, parsed, mapped, the stored choice resolved, the state emitted
//                       (parsing and mapping run on a worker thread: its CPU time is the process's)
// Both report their complexity against N; it should come out as O(N). The program's allocator
// settings apply, as they do in the program: with glibc's defaults every load hands its freed
// pages back and faults fresh ones in, which costs more than the load itself.

#include "app/blocs/serverselectionbloc.h"
#include "app/data/localdatasource.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/servermapper.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"
#include "base/memorypolicy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace corvane;

QString mixedLink(int i)
{
    const QString host = QStringLiteral("node%1.example.net").arg(i);
    const QString remark = QStringLiteral("de%3A%20Server%20%1%20%26Premium").arg(i);
    switch (i % 6) {
    case 0:
        return QStringLiteral("vless://%1-2222-3333-4444-555555555555@%2:443?type=ws&security=tls&path=%2Fws&sni=%2#%3")
            .arg(i, 8, 10, QLatin1Char('0'))
            .arg(host, remark);
    case 1: {
        const QByteArray json = QStringLiteral(R"({"v":"2","ps":"Сервер %1","add":"%2","port":"8443","id":"uuid-%1",)"
                                               R"("aid":"0","net":"ws","type":"none","host":"cdn.example","path":"/v",)"
                                               R"("tls":"tls"})")
                                    .arg(i)
                                    .arg(host)
                                    .toUtf8();
        return QStringLiteral("vmess://") + QString::fromLatin1(json.toBase64());
    }
    case 2:
        return QStringLiteral("vmess://uuid-%1@%2:443?type=grpc&security=tls#%3").arg(i).arg(host, remark);
    case 3:
        return QStringLiteral("trojan://password-%1@%2:443?security=tls&sni=%2#us%3ANew%20York").arg(i).arg(host);
    case 4:
        return QStringLiteral("ss://%1@%2:8388#%3")
            .arg(QString::fromLatin1(QStringLiteral("aes-256-gcm:secret-%1")
                                         .arg(i)
                                         .toUtf8()
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)))
            .arg(host, remark);
    default:
        return QStringLiteral("ss://2022-blake3-aes-128-gcm%3Akey%1%3D@[2001:db8::%2]:8388#jp%3A%20Tokyo")
            .arg(i)
            .arg(i % 65536, 0, 16);
    }
}

StoredSubscription mixedSubscription(int count)
{
    QStringList links;
    ServerNodes nodes;
    links.reserve(count);
    for (int i = 0; i < count; ++i) {
        links.append(mixedLink(i));
        if (i % 10 == 0)
            nodes.insert(ServerMapper::canonical(links.last()), QStringLiteral("Node-%1").arg(i % 7));
    }
    return StoredSubscription(links, QDateTime::currentDateTimeUtc().addDays(30), SubscriptionSource::subscription,
        QStringLiteral("https://sub.example/k"), 1LL << 40, 1LL << 30, nodes);
}

void wait(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [](QCoro::Task<> t, bool *flag, QEventLoop *l) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
        l->quit();
    }(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

void FromSubscription(benchmark::State &state)
{
    const StoredSubscription record = mixedSubscription(int(state.range(0)));
    for (auto _ : state) {
        const QList<Server> servers = ServerMapper::fromSubscription(record);
        benchmark::DoNotOptimize(servers.constData());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StoredRead(benchmark::State &state)
{
    const QByteArray text = QByteArray::fromStdString(mixedSubscription(int(state.range(0))).toJson().dump());
    for (auto _ : state) {
        const StoredSubscription record = StoredSubscription::fromJsonText(text);
        benchmark::DoNotOptimize(record.servers().constData());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SelectionLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = std::make_shared<SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini")));
    auto local = std::make_shared<LocalDataSource>(store, std::make_shared<MemoryCredentialStore>());
    auto repository
        = std::make_shared<SubscriptionRepository>(local, std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    const int count = int(state.range(0));
    wait(local->setSubscriptionJson(QString::fromStdString(mixedSubscription(count).toJson().dump())));
    // A bare host, so the choice is resolved by its slowest rule.
    wait(local->setSelectedServerHost(QStringLiteral("node%1.example.net").arg(count - 1)));

    for (auto _ : state) {
        ServerSelectionBloc bloc(local, repository);
        wait(bloc.handle(ServerSelectionLoaded {}));
        if (bloc.state().servers().size() != count || !bloc.state().selectedId())
            state.SkipWithError("the load did not give the stored catalogue");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void catalogueSizes(benchmark::internal::Benchmark *benchmark)
{
    for (const int size : { 1250, 2500, 5000, 10000, 20000 })
        benchmark->Arg(size);
}

BENCHMARK(FromSubscription)
    ->Apply(catalogueSizes)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StoredRead)
    ->Apply(catalogueSizes)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SelectionLoad)
    ->MeasureProcessCPUTime()
    ->Apply(catalogueSizes)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    corvane::memory::applyProcessPolicy();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
