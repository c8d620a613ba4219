/*
 * Starts development aids chosen by environment variables: opening the logs page, feeding
 * generated log records and printing frame timings. A Qt startup function calls
 * installLogsDevHooks(), and each aid sets up timers owned by the application object, so the work
 * itself happens later in the event loop. Without CORVANE_TEST_HOOKS the install function returns
 * before it reads the environment.
 */
#include "app/presentation/logs/logsdevhook.h"

#include "app/presentation/viewbridge.h"

#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

const QUrl logsPage(QStringLiteral("qrc:/qt/qml/Corvane/qml/logs/LogsPage.qml"));

void openWhenReady()
{
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        // The navigator may not exist or be attached this early, so each tick asks again, with no
        // time limit.
        std::shared_ptr<AppNavigator> navigator = optionalServiceForView<AppNavigator>();
        if (!navigator || !navigator->attached())
            return;
        // Deleting the timer directly would destroy it and this lambda while its signal is still
        // being delivered.
        poll->deleteLater();
        // Let the root settle on its first page before the logs page goes on top.
        QTimer::singleShot(1500, navigator.get(), [navigator] { navigator->push(logsPage); });
    });
    poll->start();
}

// Holds the average rate by comparing the elapsed time with the number of records already sent, so
// a late tick is made up for by a larger burst.
void feed(int perSecond)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    // Records come in small bursts every 20 ms, the way core output arrives.
    timer->setInterval(20);
    // The lambda runs long after feed() has returned and needs the same counter and clock each
    // time, so it shares ownership of both.
    auto count = std::make_shared<qint64>(0);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [perSecond, count, clock] {
        // At 250 per second, 5 records are due after 20 ms; if the next tick comes at 60 ms, 15
        // are due and it sends 10.
        const qint64 due = clock->elapsed() * perSecond / 1000;
        for (; *count < due; ++*count) {
            const qint64 n = *count;
            const QString text
                = QStringLiteral("record %1 of the feed, some words so that it wraps now and then on a narrow window")
                      .arg(n);
            // Of ten records in a row, one is a warning, one an error, two carry the [Connect]
            // prefix and six are plain engine lines.
            switch (n % 10) {
            case 0:
                logger().warning(lc::tunnelTagged, text);
                break;
            case 1:
                logger().errorLocal(lc::startupCore, text);
                break;
            case 2:
            case 3:
                logger().info(lc::app, QStringLiteral("[Connect] ") + text);
                break;
            default:
                logger().info(lc::engineDns, text);
                break;
            }
            // Adds a session entry after record 499, 999 and so on, which is once per 500 records.
            if (n % 500 == 499)
                logger().session(QStringLiteral("connect feed"));
        }
    });
    timer->start();
}

// Shared by the frame callback and the report timer, which may run on different threads. The lock
// guards the intervals and the last time; the clock is started before either is connected and only
// read afterwards.
struct FrameStats
{
    std::mutex lock;
    std::vector<qint64> intervalsUs;
    QElapsedTimer clock;
    // Negative until the first frame, which has no predecessor and so only sets the starting
    // point.
    qint64 last = -1;
};

void printFrameStats(int seconds)
{
    auto stats = std::make_shared<FrameStats>();
    stats->clock.start();
    auto attach = new QTimer(QCoreApplication::instance());
    attach->setInterval(200);
    QObject::connect(attach, &QTimer::timeout, attach, [attach, stats] {
        // No window need exist yet at startup, so the search repeats until the first QQuickWindow
        // turns up; only that one is measured.
        const auto windows = QGuiApplication::topLevelWindows();
        for (QWindow *w : windows) {
            if (auto *quick = qobject_cast<QQuickWindow *>(w)) {
                // frameSwapped comes from the render thread when there is one.
                QObject::connect(
                    quick, &QQuickWindow::frameSwapped, quick,
                    [stats] {
                        // The direct connection runs this on the thread that emits the signal, so
                        // the time is taken at the swap itself and not when the GUI thread next
                        // handles events.
                        std::lock_guard guard(stats->lock);
                        const qint64 now = stats->clock.nsecsElapsed() / 1000;
                        if (stats->last >= 0)
                            stats->intervalsUs.push_back(now - stats->last);
                        stats->last = now;
                    },
                    Qt::DirectConnection);
                attach->deleteLater();
                return;
            }
        }
    });
    attach->start();

    auto report = new QTimer(QCoreApplication::instance());
    report->setInterval(seconds * 1000);
    QObject::connect(report, &QTimer::timeout, report, [stats, seconds] {
        std::vector<qint64> v;
        {
            // Swapping empties the samples for the next period and keeps the lock short, so
            // sorting and printing do not hold up rendering. The last frame time stays, so a gap
            // across two reports counts in the later one.
            std::lock_guard guard(stats->lock);
            v.swap(stats->intervalsUs);
        }
        if (v.empty()) {
            qInfo("frames: none in %d s", seconds);
            return;
        }
        std::sort(v.begin(), v.end());
        // Takes the sample at q times the count, rounded down: with 10 samples p50 is v[5], and
        // p95 and p99 are both v[9]. The cap keeps the index inside the vector, and the division
        // turns microseconds into milliseconds.
        auto at = [&v](double q) {
            return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))] / 1000.0;
        };
        qint64 total = 0;
        for (qint64 x : v)
            total += x;
        const auto over = std::count_if(v.begin(), v.end(), [](qint64 x) { return x > 20000; });
        // 120 intervals adding up to 2,000,000 µs give a mean of 16.67 ms and 60.0 fps.
        qInfo(
            "frames: %zu in %d s, mean %.2f ms (%.1f fps), p50 %.2f, p95 %.2f, p99 %.2f, max %.2f ms, over 20 ms: %ld",
            v.size(), seconds, static_cast<double>(total) / static_cast<double>(v.size()) / 1000.0,
            1e6 * static_cast<double>(v.size()) / static_cast<double>(total), at(0.5), at(0.95), at(0.99),
            v.back() / 1000.0, static_cast<long>(over));
    });
    report->start();
}

} // namespace

void installLogsDevHooks()
{
#ifndef CORVANE_TEST_HOOKS
    // A shipped program offers none of these.
    return;
#endif
    // An unset or non-numeric variable reads as 0, which leaves its hook off.
    if (qEnvironmentVariableIntValue("CORVANE_OPEN_LOGS") == 1)
        openWhenReady();
    if (const int rate = qEnvironmentVariableIntValue("CORVANE_LOGS_FEED_RATE"); rate > 0)
        feed(rate);
    if (const int seconds = qEnvironmentVariableIntValue("CORVANE_FRAME_STATS"); seconds > 0)
        printFrameStats(seconds);
}

} // namespace corvane

// Runs once the application object exists, so the program needs no change to offer the hooks.
static void corvaneLogsDevHooks()
{
    corvane::installLogsDevHooks();
}
// Registered functions run while the application object is being constructed, before its event
// loop, which is why the hooks poll for the navigator and the window.
Q_COREAPP_STARTUP_FUNCTION(corvaneLogsDevHooks)
