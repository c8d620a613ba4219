/*
 * Collects errors from several entry points as PendingReport values and files them with the cloud
 * client. Uncaught and framework errors pass the duplicate check first; handled ones skip it.
 * enqueueOrDispatch() then sends a report at once or queues it, depending on ready_, which
 * markReady() sets and reset() clears. If the process is about to die, persistPendingForExit()
 * moves the queue to the outbox instead.
 */
#include "app/services/crash/crashreportingservice.h"

#include "app/platform/cloud/cloudcrashreporter.h"
#include "app/platform/cloud/crashoutbox.h"

#include <QHashFunctions>

#include <chrono>

namespace corvane {

namespace {
const QString networkNoiseReason = QStringLiteral("uncaught network I/O error");
}

CrashReportingService &CrashReportingService::instance()
{
    // Never deleted, so errors reported while other static objects are being destroyed still find
    // the service.
    static CrashReportingService *service = new CrashReportingService; // lives until the process ends
    return *service;
}

void CrashReportingService::reportHandled(const OptError &error, const OptStack &stack, const QString &reason)
{
    enqueueOrDispatch(PendingReport { ReportKind::handled, std::nullopt, error, stack, false, reason });
}

void CrashReportingService::reportUncaught(const OptError &error, const OptStack &stack)
{
    // Runs before the network check, so repeated network errors are dropped as well and not filed
    // again as handled.
    if (isDuplicate(error, stack))
        return;
    if (isNetworkNoise(error)) {
        enqueueOrDispatch(PendingReport { ReportKind::handled, std::nullopt, error, stack, false, networkNoiseReason });
        return;
    }
    enqueueOrDispatch(PendingReport { ReportKind::uncaught, std::nullopt, error, stack, true, std::nullopt });
}

void CrashReportingService::reportFrameworkFatal(const FrameworkErrorDetails &details)
{
    // A broken delegate fails for every row and every frame; one report of it is enough.
    if (isDuplicate(details.error, details.stack))
        return;
    enqueueOrDispatch(
        PendingReport { ReportKind::frameworkFatal, details, std::nullopt, std::nullopt, false, std::nullopt });
}

QCoro::Task<> CrashReportingService::markReady()
{
    // Comes first because it may throw: ready_ is then still false and the queue untouched.
    CloudCrashReporter::instance().setCollectionEnabled(true);
    ready_ = true;
    std::deque<PendingReport> reports;
    // The queue is emptied before sending, and ready_ is already true, so a report raised during
    // the loop goes straight to dispatch() and does not alter the container being walked.
    reports.swap(pending_);
    for (const PendingReport &report : reports)
        dispatch(report);
    co_return;
}

void CrashReportingService::reset()
{
    ready_ = false;
    pending_.clear();
    lastFingerprint_.reset();
    lastReportedAtUs_.reset();
}

void CrashReportingService::enqueueOrDispatch(PendingReport report)
{
    if (ready_) {
        dispatch(report);
        return;
    }
    // A full queue gives up its oldest entry: with 100 waiting, the 101st report pushes out the
    // first and the count stays at 100.
    if (pending_.size() >= static_cast<size_t>(maxPending))
        pending_.pop_front();
    pending_.push_back(std::move(report));
}

void CrashReportingService::dispatch(const PendingReport &report)
{
    // A report that cannot be filed is lost; nobody is told, so that reporting can never
    // raise a new error.
    try {
        if (report.kind == ReportKind::frameworkFatal) {
            if (report.details)
                CloudCrashReporter::instance().recordFrameworkFatal(*report.details);
            return;
        }
        if (!report.error || !report.stack)
            return;
        CloudCrashReporter::instance().recordError(*report.error, *report.stack, report.fatal, report.reason);
    } catch (...) { }
}

void CrashReportingService::persistPendingForExit() noexcept
{
    try {
        const CrashOutbox outbox(CrashOutbox::defaultDirectory());
        while (!pending_.empty()) {
            const PendingReport report = std::move(pending_.front());
            // Taken off the queue before it is written, so a report whose write throws is skipped
            // and the loop still reaches the end.
            pending_.pop_front();
            try {
                if (report.kind == ReportKind::frameworkFatal) {
                    if (report.details)
                        outbox.write(CrashReport::fromFrameworkError(*report.details));
                } else if (report.error && report.stack) {
                    outbox.write(CrashReport::fromError(*report.error, *report.stack, report.fatal, report.reason));
                }
            } catch (...) { }
        }
    } catch (...) { }
}

// Compares with the last accepted report only, so errors alternating A, B, A all pass. A dropped
// repeat does not renew the time stamp: for the same error at 0, 60 and 120 ms, the second is
// dropped and the third is filed, since 120 ms have passed since the first. A steady stream is
// thinned out, not silenced.
bool CrashReportingService::isDuplicate(const OptError &error, const OptStack &stack)
{
    size_t fingerprint = 0;
    if (error)
        fingerprint = qHashMulti(0, error->type, error->text, static_cast<int>(error->kind));
    // Hashing has_value() as well keeps a missing stack apart from one with empty text.
    fingerprint = qHashMulti(fingerprint, stack.has_value(), stack ? stack->text : QString());

    const qint64 now = nowUs();
    if (lastFingerprint_ == fingerprint && lastReportedAtUs_ && now - *lastReportedAtUs_ < duplicateWindowUs)
        return true;
    lastFingerprint_ = fingerprint;
    lastReportedAtUs_ = now;
    return false;
}

bool CrashReportingService::isNetworkNoise(const OptError &error)
{
    if (!error)
        return false;
    switch (error->kind) {
    case ErrorKind::socket:
    case ErrorKind::tls:
    case ErrorKind::httpProtocol:
    case ErrorKind::transport:
        return true;
    case ErrorKind::general:
        return false;
    }
    return false;
}

qint64 CrashReportingService::nowUs() const
{
    if (clock_)
        return clock_();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so the window keeps its
    // length.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void CrashReportingService::setClockForTests(std::function<qint64()> clockUs)
{
    clock_ = std::move(clockUs);
}

void CrashReportingService::resetForTests()
{
    reset();
    clock_ = nullptr;
}

} // namespace corvane
