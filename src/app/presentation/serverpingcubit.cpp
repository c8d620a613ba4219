/*
 * Measures a group of servers and publishes their ping statuses as one state object. A check sets
 * its servers to unknown, hands their links to the group probe and hears back by index through an
 * observer; the results are gathered briefly and merged into the state together. State changes go
 * through emitState, which signals only real changes and nothing after close. When the probe
 * returns, finished or stopped, the check merges what is left and clears its category.
 */
#include "app/presentation/serverpingcubit.h"

#include "base/async.h"
#include "base/logservice.h"
#include "engine/signalwait.h"

#include <QPointer>

namespace corvane {

namespace {

// One link's probe as part of a group; a probe that raises counts as no answer.
QCoro::Task<> probeOne(ServerPingCubit::Probe probe, QString link, int index, ProbeObserver observer,
    std::shared_ptr<int> left, std::shared_ptr<OnceEvent> done)
{
    int delay = -1;
    try {
        delay = co_await probe(std::move(link));
    } catch (...) {
        logger().warning(
            lc::pingProbe, QStringLiteral("ping check failed for a server"), ErrorInfo::fromCurrentException());
    }
    // Told before the count drops, so the waiting group resumes with the last result already
    // noted. With 3 links the count goes 3, 2, 1, 0, and whichever probe ends last fires done.
    if (observer.finished)
        observer.finished(index, delay);
    if (--*left == 0)
        done->fire();
}

ServerPingCubit::GroupProbe allAtOnce(ServerPingCubit::Probe probe)
{
    return [probe](QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop) -> QCoro::Task<> {
        // Shared with the probes, which may run on after a stop has ended this coroutine. Starting
        // at the full size keeps a probe that answers inside the loop from reaching 0 early.
        auto left = std::make_shared<int>(int(links.size()));
        auto done = std::make_shared<OnceEvent>();
        if (links.isEmpty())
            co_return;
        for (int i = 0; i < links.size(); ++i) {
            if (observer.started)
                observer.started(i);
            fireAndForget(probeOne(probe, links[i], i, observer, left, done));
        }
        SignalWait wait;
        wait.on(done.get(), &OnceEvent::fired);
        if (stop)
            wait.on(stop.get(), &ProbeStop::stopped);
        // If the probes all ended inside the loop, the signal has already gone out and a wait
        // begun now would miss it.
        if (!done->hasFired())
            co_await wait.wait();
    };
}

} // namespace

namespace {
// A thousand results within a second reach the list as a few dozen changes.
constexpr auto flushInterval = std::chrono::milliseconds(30);
} // namespace

ServerPingCubit::ServerPingCubit(GroupProbe probe, QObject *parent)
    : QObject(parent)
    , probe_(std::move(probe))
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(flushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &ServerPingCubit::flush);
}

ServerPingCubit::ServerPingCubit(Probe probe, QObject *parent)
    : ServerPingCubit(allAtOnce(std::move(probe)), parent)
{ }

QCoro::Task<> ServerPingCubit::checkCategory(QString category, QList<Server> servers)
{
    if (closed_ || state_.checkingCategory() || servers.isEmpty())
        co_return;

    QHash<QString, PingStatus> reset = state_.byId();
    QStringList links;
    QStringList ids;
    // Links and ids are filled in step, so an index from the observer fits both. Other servers
    // keep their results: {a: ok, b: fail} with b and c checked becomes {a: ok, b: unknown, c:
    // unknown}.
    for (const Server &server : servers) {
        reset.insert(server.id(), PingStatus::unknown);
        links.append(server.configUrl());
        ids.append(server.id());
    }
    emitState(ServerPingState(reset, category));

    auto stop = std::make_shared<ProbeStop>();
    running_ = stop;
    // The cubit may be closed or destroyed while the probes run; a stopped check records nothing.
    QPointer<ServerPingCubit> self(this);
    auto live = [self, stop] { return self && !self->closed_ && !stop->isStopped(); };
    ProbeObserver observer {
        .started = [self, ids, live](int index) {
            if (live() && index >= 0 && index < ids.size())
                self->note(ids[index], PingStatus::checking);
        },
        .finished = [self, ids, live](int index, int delay) {
            if (live() && index >= 0 && index < ids.size())
                self->note(ids[index], delay < 0 ? PingStatus::fail : PingStatus::ok);
        },
    };
    try {
        co_await probe_(links, std::move(observer), stop);
    } catch (...) {
        // A group probe that raises must not leave the check running for ever.
        logger().warning(lc::pingProbe, QStringLiteral("ping check failed"), ErrorInfo::fromCurrentException());
    }
    if (!self || self->closed_)
        co_return;
    // Dropped only while it is still this check's own, so a check begun after reset() keeps its
    // stop handle.
    if (running_ == stop)
        running_.reset();
    // The latest results may still be pending. Without merging them here, a server that answered
    // could still read as checking and be set to unknown below.
    flush();
    QHash<QString, PingStatus> byId = state_.byId();
    for (const QString &id : std::as_const(ids)) {
        // Stopped halfway, or a probe that never told: those servers were not measured.
        const auto it = byId.find(id);
        if (it != byId.end() && it.value() == PingStatus::checking)
            it.value() = PingStatus::unknown;
    }
    emitState(state_.copyWith({ .byId = byId, .checkingCategory = clear }));
}

void ServerPingCubit::stopCheck()
{
    if (running_)
        running_->stop();
}

void ServerPingCubit::forget(const QString &serverId)
{
    QHash<QString, PingStatus> byId = state_.byId();
    byId.remove(serverId);
    emitState(state_.copyWith({ .byId = byId }));
}

void ServerPingCubit::reset()
{
    pending_.clear();
    emitState(ServerPingState());
}

void ServerPingCubit::close()
{
    // Set before the stop, so a check that resumes at once finds the cubit closed and leaves the
    // state alone.
    closed_ = true;
    stopCheck();
}

void ServerPingCubit::emitState(const ServerPingState &next)
{
    if (closed_ || next == state_)
        return;
    // Stored before the signal, because ServerListView's slot reads state() and not the argument.
    state_ = next;
    Q_EMIT stateChanged(state_);
}

void ServerPingCubit::note(const QString &serverId, PingStatus status)
{
    pending_.insert(serverId, status);
    // A running timer is not restarted, or a steady stream of results would keep putting off the
    // merge.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void ServerPingCubit::flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty())
        return;
    QHash<QString, PingStatus> byId = state_.byId();
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        byId.insert(it.key(), it.value());
    pending_.clear();
    emitState(state_.copyWith({ .byId = byId }));
}

} // namespace corvane
