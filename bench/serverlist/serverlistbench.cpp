// The server list with 10,000 servers in 7 groups:
//   Entries/N          the list's entries derived from the two states
//   Rebuild/N          the list derived again and applied to the model after a change of the
//                      catalogue (rows kept, one row repainted)
//   PingRepaint/N      one server's ping result alone: the row found and repainted
//   OpenPage           in a real window: from the push of the page to its first frame on screen
//   ScrollFrame        in a real window: the list scrolled from top to bottom, 240 units a frame;
//                      the time of each frame, with the longest as the counter "worst_ms"
// The two window benchmarks need a display (xvfb-run -a -s "-screen 0 1280x1024x24").

#include "base/memorypolicy.h"
#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "base/serviceregistry.h"
#include "app/data/localdatasource.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/data/subscriptionrepository.h"
#include "app/platform/http/apiclient.h"
#include "app/presentation/serverlist/serverlistentry.h"
#include "app/presentation/serverlist/serverlistmodel.h"
#include "app/presentation/serverpingcubit.h"
#include "app/services/navigation/appnavigator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace corvane;

// The order matters: the Window constructor below writes out the 7 and treats index 6, the regular
// category, as the one that gets no group in its remark. A change here must be made there too.
const QStringList categories { QStringLiteral("Premium"), QStringLiteral("Gaming"), QStringLiteral("Streaming"),
    QStringLiteral("Europe"), QStringLiteral("Asia"), QStringLiteral("America"), Server::regularCategory };

// Builds the servers directly, with no link parsing. The number in the host keeps the ids
// distinct, and groups are dealt out in turn: server 8 falls in group 8 % 7 = 1, Gaming. With
// 10,000 servers, the first four groups hold 1429 each and the other three 1428.
QList<Server> catalogue(int n)
{
    QList<Server> servers;
    servers.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString host = QStringLiteral("node%1.example.net").arg(i);
        servers.append(Server(QStringLiteral("vless|") + host + QStringLiteral("|443"), std::nullopt,
            QStringLiteral("de"), QStringLiteral("Server %1").arg(i), categories[i % categories.size()], host,
            QStringLiteral("vless://id@") + host + QStringLiteral(":443")));
    }
    return servers;
}

void Entries(benchmark::State &state)
{
    // Both states are made before the loop, so only the derivation of the entries is timed.
    const ServerSelectionState selection(
        catalogue(int(state.range(0))), false, std::nullopt, ServerCatalogStatus::ready, std::nullopt);
    const ServerPingState pings;
    for (auto _ : state)
        benchmark::DoNotOptimize(serverListEntries(selection, pings));
}
BENCHMARK(Entries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void Rebuild(benchmark::State &state)
{
    const QList<Server> servers = catalogue(int(state.range(0)));
    const ServerSelectionState selection(servers, false, std::nullopt, ServerCatalogStatus::ready, std::nullopt);
    ServerListModel model;
    // The first filling of the model is left out of the timing; the loop then measures updates to
    // a model that already has its rows.
    model.apply(serverListEntries(selection, {}));
    int i = 0;
    for (auto _ : state) {
        const QString id = servers[i++ % servers.size()].id();
        // The ping state is made anew with this one server's result, so the result given in the
        // round before is no longer in it.
        model.apply(serverListEntries(selection, ServerPingState({ { id, PingStatus::ok } }, std::nullopt)));
    }
}
BENCHMARK(Rebuild)->Arg(10000)->Unit(benchmark::kMillisecond);

void PingRepaint(benchmark::State &state)
{
    const QList<Server> servers = catalogue(int(state.range(0)));
    ServerListModel model;
    model.apply(serverListEntries(
        ServerSelectionState(servers, false, std::nullopt, ServerCatalogStatus::ready, std::nullopt), {}));
    int i = 0;
    for (auto _ : state) {
        const Server &server = servers[i++ % servers.size()];
        // The index was already advanced on the line above, so server 0 gets ok and server 1 gets
        // fail.
        model.setPing(server.id(), i % 2 ? PingStatus::ok : PingStatus::fail);
    }
}
BENCHMARK(PingRepaint)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The registry's catalogue with 10,000 stored servers, and a window holding a stack of pages.
struct Window
{
    // Sets up in a fixed order: registry, stored catalogue, loaded selection, then the window, so
    // that the page finds its services and servers ready when it is first opened.
    Window()
    {
        services().resetForTests();
        local = std::make_shared<LocalDataSource>(
            std::make_shared<SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))),
            std::make_shared<MemoryCredentialStore>());
        services().registerSingleton<AppNavigator>(std::make_shared<AppNavigator>());
        services().registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
        services().registerLazySingleton<ApiClient>(
            [] { return std::make_shared<ApiClient>(services().get<HttpClient>()); });
        // Hands out the member, so the store is the one in this window's temporary directory. The
        // factory keeps a pointer to this object, which is why the destructor clears the registry.
        services().registerLazySingleton<LocalDataSource>([this] { return local; });
        services().registerLazySingleton<SubscriptionRepository>([] {
            return std::make_shared<SubscriptionRepository>(
                services().get<LocalDataSource>(), services().get<ApiClient>());
        });
        services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
        services().registerLazySingleton<ServerSelectionBloc>([] {
            return std::make_shared<ServerSelectionBloc>(
                services().get<LocalDataSource>(), services().get<SubscriptionRepository>());
        });
        services().registerLazySingleton<ServerPingCubit>(
            [] { return std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 1; }); });

        QStringList links;
        for (int i = 0; i < 10000; ++i) {
            QString remark = QStringLiteral("de:Server %1").arg(i);
            // Server 8 gets the remark "de:Server 8&Gaming", and server 6 just "de:Server 6".
            // Percent-encoding below keeps the colon, space and ampersand inside the link's
            // fragment.
            if (i % 7 != 6)
                remark += u'&' + categories[i % 7];
            links.append(
                QStringLiteral("vless://11111111-2222-3333-4444-555555555555@node%1.example.net:443?type=tcp#%2")
                    .arg(i)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(remark))));
        }
        auto bloc = services().get<ServerSelectionBloc>();
        bool done = false;
        // The coroutine takes everything as parameters, not captures: parameters are copied into
        // its frame, while the lambda object itself is gone at the end of this statement, perhaps
        // with the coroutine still suspended.
        [](std::shared_ptr<SubscriptionRepository> repository, std::shared_ptr<ServerSelectionBloc> bloc,
            QStringList links, bool *done) -> QCoro::Task<> {
            co_await repository->save(StoredSubscription(links, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
                SubscriptionSource::manual, std::nullopt, std::nullopt, std::nullopt));
            // Must follow the save, as the load reads what was stored.
            co_await bloc->handle(ServerSelectionLoaded {});
            *done = true;
        }(services().get<SubscriptionRepository>(), bloc, links, &done);
        // The coroutine may need the event loop to go on, so events are run here until it has
        // finished. This also keeps the done flag alive for as long as the coroutine points to it.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        // Needed before setSource(), or the import of Corvane in the page below could not be
        // resolved.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(480, 820);
        // The root item offers open() and close(), which the benchmarks call by name. Immediate
        // transitions keep animation time out of the measurements.
        QFile stack(dir.filePath(QStringLiteral("Stack.qml")));
        stack.open(QIODevice::WriteOnly);
        stack.write("import QtQuick\nimport QtQuick.Controls\nimport Corvane\n"
                    "StackView { id: stack; initialItem: Rectangle { color: AppColors.background }\n"
                    "  function open() { push(\"qrc:/qt/qml/Corvane/qml/servers/ChooseServerPage.qml\", {}, "
                    "StackView.Immediate) }\n"
                    "  function close() { pop(StackView.Immediate) } }\n");
        // Flushes the text to disk before the view reads the file.
        stack.close();
        view.setSource(QUrl::fromLocalFile(stack.fileName()));
        view.show();
        waitFrames(3);
    }
    // Runs before the members are destroyed, so the registry lets go of its factories while the
    // object they point to still exists.
    ~Window() { services().resetForTests(); }

    // Milliseconds until the next frame is on screen.
    double nextFrame()
    {
        QElapsedTimer t;
        t.start();
        bool swapped = false;
        auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        // Asks for a frame even if nothing in the scene has changed; otherwise the wait below
        // might not end.
        view.update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The handler refers to a local variable, so it must be gone before this function returns.
        QObject::disconnect(c);
        return double(t.nsecsElapsed()) / 1e6;
    }
    void waitFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            nextFrame();
    }
    // Finds the list by its object name. The result is null while the page is not open, so call
    // open() and let frames pass first.
    QQuickItem *list() const { return view.rootObject()->findChild<QQuickItem *>(QStringLiteral("serverList")); }

    // Declared first and so destroyed last: the directory and its files outlive the data source
    // and the view.
    QTemporaryDir dir;
    std::shared_ptr<LocalDataSource> local;
    QQuickView view;
};

// Made on first use and shared by both window benchmarks, so runs of the model benchmarks alone
// don't pay for loading 10,000 servers and a window.
std::unique_ptr<Window> theWindow;

Window &window()
{
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

void OpenPage(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(w.view.rootObject(), "open");
        w.nextFrame();
        // The library expects seconds: 25,000,000 ns becomes 0.025 and is shown as 25 ms. Closing
        // the page comes after this reading and is not counted.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        QMetaObject::invokeMethod(w.view.rootObject(), "close");
        // Lets the page go from the screen before the next round opens it again.
        w.waitFrames(2);
        state.ResumeTiming();
    }
}
BENCHMARK(OpenPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void ScrollFrame(benchmark::State &state)
{
    Window &w = window();
    QMetaObject::invokeMethod(w.view.rootObject(), "open");
    w.waitFrames(2);
    QQuickItem *list = w.list();
    double worst = 0;
    double total = 0;
    long frames = 0;
    for (auto _ : state) {
        list->setProperty("contentY", -12.0);
        w.waitFrames(2);
        double y = -12;
        // Steps from -12 to 228, 468 and so on until the list says it is at its end. The frame
        // limit stops the loop if that never happens.
        while (!list->property("atYEnd").toBool() && frames < 100000) {
            y += 240;
            list->setProperty("contentY", y);
            const double ms = w.nextFrame();
            total += ms;
            worst = std::max(worst, ms);
            ++frames;
        }
        // The reported time is the sum over the whole scroll; the time for one frame is in the
        // counters.
        state.SetIterationTime(total / 1e3);
    }
    state.counters["frames"] = double(frames);
    state.counters["mean_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_ms"] = worst;
    // Leaves the shared window with the page closed, as it was found.
    QMetaObject::invokeMethod(w.view.rootObject(), "close");
}
// One iteration is required: the totals are kept across iterations, so a second would report the
// first one's time again.
BENCHMARK(ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // As in the program.
    corvane::memory::applyProcessPolicy();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window must be destroyed while the application object still exists; left to static
    // destruction, it would go only after main has returned.
    theWindow.reset();
    return 0;
}
