#pragma once

#include "app/platform/cloud/frameworkerrordetails.h"
#include "base/errorinfo.h"
#include "base/logservice.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace corvane {

// Files crash reports with the cloud client. Errors happen from the first instruction on,
// while the client starts in the background and may be late or fail, so reports wait in a
// queue (the newest 100) until markReady(). Uncaught and framework errors repeated within
// 100 ms are dropped, and network failures that escaped to the top level are filed as handled.
// Reporting never fails toward its caller.
class CrashReportingService : public HandledErrorSink
{
public:
    static constexpr int maxPending = 100;
    static constexpr qint64 duplicateWindowUs = 100'000;

    static CrashReportingService &instance();

    // An error the program caught and logged (LogService::error); not fatal.
    void reportHandled(const OptError &error, const OptStack &stack, const QString &reason) override;
    // An error that reached a top-level handler.
    void reportUncaught(const OptError &error, const OptStack &stack);
    // An error of the user-interface framework; filed as a fatal framework error unless it
    // repeats within 100 ms (the same rule as for uncaught errors).
    void reportFrameworkFatal(const FrameworkErrorDetails &details);

    // Enables collection on the client, then sends everything queued in order. Fails (and
    // stays not ready) when the client cannot enable collection.
    QCoro::Task<> markReady();
    // Back to queueing; forgets the queue and the last uncaught error.
    void reset();

    // On the way to a crash: writes whatever still waits for the client straight to the outbox,
    // where the next start picks it up. Never throws.
    void persistPendingForExit() noexcept;

    bool isReady() const { return ready_; }
    int pendingCount() const { return static_cast<int>(pending_.size()); }

    // Tests only: a monotonic clock in microseconds for the duplicate rule, and a full reset.
    void setClockForTests(std::function<qint64()> clockUs);
    void resetForTests();

private:
    enum class ReportKind { frameworkFatal, handled, uncaught };

    struct PendingReport
    {
        ReportKind kind;
        std::optional<FrameworkErrorDetails> details;
        OptError error;
        OptStack stack;
        bool fatal = false;
        std::optional<QString> reason;
    };

    CrashReportingService() = default;

    void enqueueOrDispatch(PendingReport report);
    static void dispatch(const PendingReport &report);
    bool isDuplicate(const OptError &error, const OptStack &stack);
    static bool isNetworkNoise(const OptError &error);
    qint64 nowUs() const;

    bool ready_ = false;
    std::deque<PendingReport> pending_;
    std::optional<size_t> lastFingerprint_;
    std::optional<qint64> lastReportedAtUs_;
    std::function<qint64()> clock_;
};

} // namespace corvane
