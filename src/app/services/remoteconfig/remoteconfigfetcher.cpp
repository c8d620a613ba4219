/*
 * Shares one remote fetch among overlapping callers. The first caller creates a Flight and starts
 * run(); later ones find it in inFlight_ and wait on the same event. run() turns success or an
 * exception into the flight's bool, so waiters read a result and see no throw.
 */
#include "app/services/remoteconfig/remoteconfigfetcher.h"

#include "base/async.h"
#include "app/platform/cloud/cloudremoteconfig.h"
#include "base/logservice.h"

namespace corvane {

struct RemoteConfigFetcher::Flight
{
    OnceEvent done;
    bool result = false;
};

RemoteConfigFetcher::RemoteConfigFetcher() = default;
RemoteConfigFetcher::~RemoteConfigFetcher() = default;

QCoro::Task<bool> RemoteConfigFetcher::fetch()
{
    std::shared_ptr<Flight> flight = inFlight_;
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Set before run() starts, because a run that finishes without suspending clears it again.
        inFlight_ = flight;
        fireAndForget(run(this, flight));
    }
    co_await flight->done.wait();
    co_return flight->result;
}

QCoro::Task<> RemoteConfigFetcher::run(RemoteConfigFetcher *fetcher, std::shared_ptr<Flight> flight)
{
    try {
        CloudRemoteConfig &client = CloudRemoteConfig::instance();
        if (!fetcher->configured_) {
            // Every fetch goes to the service: no caching interval.
            client.setConfigSettings({ fetchTimeout, std::chrono::milliseconds(0) });
            fetcher->configured_ = true;
        }
        const bool changed = co_await client.fetchAndActivate();
        Q_UNUSED(changed);
        flight->result = true;
    } catch (...) {
        logger().warning(
            lc::remoteConfig, QStringLiteral("Remote Config fetch failed"), ErrorInfo::fromCurrentException(), StackTrace::current());
        flight->result = false;
    }
    // Cleared before the waiters wake, so one that calls fetch() again starts a new request; each
    // waiter still holds its own flight.
    if (fetcher->inFlight_ == flight)
        fetcher->inFlight_.reset();
    flight->done.fire();
}

} // namespace corvane
