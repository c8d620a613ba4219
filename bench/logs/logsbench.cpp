// The logs page's visible list over a full buffer: made anew after a filter change, reused
// without one, and followed in place when a record arrives with the page open.

#include "app/presentation/logs/logsview.h"
#include "app/services/logging/applogbuffer.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Time as the buffer sees it, shared by all benchmarks here. It only moves forward and is not set
// back by fill(), so later records never carry an earlier time.
qint64 clockUs = 1'800'000'000'000'000LL;

// Empties the one shared buffer and writes count records to it, so that no benchmark starts with
// records left by another.
void fill(int count)
{
    AppLogBuffer &buffer = AppLogBuffer::instance();
    buffer.resetForTests();
    buffer.setClockForTests([] { return clockUs; });
    // Info stands twice, so it is the commonest level. Record 52, for example, takes levels[2],
    // info, and as 52 % 3 is 1 its source is connection.
    static const AppLogLevel levels[]
        = { AppLogLevel::info, AppLogLevel::warning, AppLogLevel::info, AppLogLevel::error, AppLogLevel::debug };
    for (int i = 0; i < count; ++i) {
        clockUs += 1000;
        // Records 0, 50, 100 and so on go in through session(), which is given no time of its own,
        // unlike the entries below.
        if (i % 50 == 0) {
            buffer.session(QStringLiteral("connect Amsterdam"));
            continue;
        }
        buffer.add(AppLogEntry { clockUs, levels[i % 5], i % 3 == 0 ? AppLogSource::app : AppLogSource::connection,
            QStringLiteral("record %1 with a message of ordinary length for a log line").arg(i), false });
    }
}

void BM_VisibleListAfterFilterChange(benchmark::State &state)
{
    fill(AppLogBuffer::maxEntries);
    LogsView view;
    for (auto _ : state) {
        // Each round flips the Info filter, so the list seen by visibleRows() is out of date every
        // time. The result is a mean over rounds with the level switched one way and the other.
        view.toggleLevel(LogsView::Info);
        benchmark::DoNotOptimize(view.visibleRows().size());
    }
}
BENCHMARK(BM_VisibleListAfterFilterChange)->Unit(benchmark::kMicrosecond);

void BM_VisibleListWithoutChange(benchmark::State &state)
{
    fill(AppLogBuffer::maxEntries);
    LogsView view;
    // The one filter change happens before timing; inside the loop nothing alters the filter or
    // the buffer.
    view.toggleLevel(LogsView::Info);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.visibleRows().size());
}
BENCHMARK(BM_VisibleListWithoutChange)->Unit(benchmark::kNanosecond);

// A full buffer: each record adds one row at the end and evicts the oldest.
void BM_AppendWithPageOpen(benchmark::State &state)
{
    fill(AppLogBuffer::maxEntries);
    LogsView view;
    int inserts = 0;
    int removes = 0;
    int resets = 0;
    QObject::connect(view.rows(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(view.rows(), &QAbstractItemModel::rowsRemoved, [&] { ++removes; });
    QObject::connect(view.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    AppLogBuffer &buffer = AppLogBuffer::instance();
    qint64 n = 0;
    for (auto _ : state) {
        clockUs += 1000;
        buffer.add(AppLogEntry {
            clockUs, AppLogLevel::error, AppLogSource::connection, QStringLiteral("a new record"), false });
        ++n;
    }
    // Resets are a plain total, while the other two are signals per record: 1000 insert signals
    // for 1000 records show as 1. A signal covering several rows counts once.
    state.counters["resets"] = resets;
    state.counters["inserts/record"] = static_cast<double>(inserts) / static_cast<double>(n);
    state.counters["removes/record"] = static_cast<double>(removes) / static_cast<double>(n);
}
BENCHMARK(BM_AppendWithPageOpen)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
