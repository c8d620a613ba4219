#pragma once

#include "app/services/ads/adconfiguistate.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class OnceEvent;
class RemoteConfigFetcher;

// The get-a-key button's configuration from "ad_config_key": read once at start-up, then fixed
// for the run. The get-a-key button shows it through AdKeyView.
class AdConfigService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)

public:
    enum Status { Loading, Default, Hidden, Loaded };
    Q_ENUM(Status)

    static constexpr const char *configKey = "ad_config_key";
    static constexpr std::chrono::milliseconds defaultLimit { std::chrono::seconds(5) };

    // `limit` bounds every fetchFresh, the wait for `after` included.
    explicit AdConfigService(
        std::shared_ptr<RemoteConfigFetcher> fetcher, std::chrono::milliseconds limit = defaultLimit);

    // Only the first call has an effect: waits for `after` (when given), reads the value and
    // settles the state. Never throws.
    QCoro::Task<> start(std::shared_ptr<OnceEvent> after);
    bool isStarted() const { return started_; }

    // A read of the current value that leaves the state alone; nullopt when there is none or it
    // cannot be had within the limit. Never throws.
    QCoro::Task<std::optional<AdConfig>> fetchFresh(std::shared_ptr<OnceEvent> after = nullptr);

    const AdConfigUiState &state() const { return state_; }
    Status status() const;

    // What the get-a-key button shows and opens in the current state.
    QString title(bool useRu) const;
    QString link(bool useRu) const;

Q_SIGNALS:
    void stateChanged();

private:
    // Static: it may outlive the service after a time-out.
    static QCoro::Task<std::optional<AdConfig>> read(
        std::shared_ptr<RemoteConfigFetcher> fetcher, std::shared_ptr<OnceEvent> after);

    std::shared_ptr<RemoteConfigFetcher> fetcher_;
    std::chrono::milliseconds limit_;
    AdConfigUiState state_ = AdConfigLoading {};
    bool started_ = false;
};

} // namespace corvane
