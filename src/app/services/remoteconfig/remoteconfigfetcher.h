#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace corvane {

// The one shared fetch of the remote values. The update policy and the advertisement
// configuration both ask for it; calls that overlap join the fetch already running, so the
// service sees a single request.
class RemoteConfigFetcher
{
public:
    static constexpr std::chrono::milliseconds fetchTimeout { std::chrono::seconds(60) };

    RemoteConfigFetcher();
    ~RemoteConfigFetcher();

    // True when the values were fetched and activated (changed or not); false after any
    // failure, which is logged. Never throws.
    QCoro::Task<bool> fetch();

    bool isConfigured() const { return configured_; }
    bool isFetching() const { return inFlight_ != nullptr; }

private:
    struct Flight;
    static QCoro::Task<> run(RemoteConfigFetcher *fetcher, std::shared_ptr<Flight> flight);

    std::shared_ptr<Flight> inFlight_;
    bool configured_ = false;
};

} // namespace corvane
