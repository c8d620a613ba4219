#pragma once

#include "base/errorinfo.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace corvane {

class CloudApp;

// The remote-configuration side of the cloud client. Values are fetched with a GET of the
// configured endpoint, which answers with a JSON object of string values; a fetch only fills the
// fetched set, and activate() makes it the one getString() reads. Live updates are a periodic
// fetch that announces which keys differ from the active values; listeners activate themselves.
// Values live in memory only: every run starts from the defaults (empty texts).
class CloudRemoteConfig : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        std::chrono::milliseconds fetchTimeout { std::chrono::seconds(60) };
        // A fetch within this time of the last good one is answered from what was fetched then.
        std::chrono::milliseconds minimumFetchInterval { std::chrono::hours(12) };
    };

    static constexpr std::chrono::milliseconds defaultLiveUpdateInterval { std::chrono::minutes(5) };

    ~CloudRemoteConfig() override;

    // The client of the default app; throws CloudError when no app is initialised.
    static CloudRemoteConfig &instance();

    void setConfigSettings(const Settings &settings) { settings_ = settings; }
    const Settings &configSettings() const { return settings_; }

    // Throws CloudError for an endpoint that is not HTTPS (or HTTP on loopback), a refusing
    // status or a body that is not a JSON object, and NetworkError when the exchange fails.
    // Without an endpoint there is nothing to fetch and the fetched set stays as it is.
    QCoro::Task<> fetch();
    // Makes the fetched values the active ones; true when that changed any value.
    bool activate();
    // fetch() then activate(); true when values changed.
    QCoro::Task<bool> fetchAndActivate();

    // The active value, or the empty text when there is none.
    QString getString(const QString &key) const;

    // Starts the periodic fetch behind configUpdated (idempotent). Without an endpoint nothing
    // is polled.
    void startLiveUpdates();
    bool liveUpdatesStarted() const { return liveUpdates_; }
    // Tests use a short interval; applies from the next tick.
    void setLiveUpdateInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    // A poll brought values that differ from the active ones; they are fetched, not active.
    void configUpdated(const QSet<QString> &updatedKeys);
    // A poll failed; sent once per run of failures, not on every tick of an offline machine.
    void configUpdateFailed(const corvane::ErrorInfo &error);

private:
    friend class CloudApp;
    explicit CloudRemoteConfig(CloudApp &app);

    QCoro::Task<QHash<QString, QString>> download();
    void poll();
    QCoro::Task<> runPoll();

    CloudApp &app_;
    Settings settings_;
    QHash<QString, QString> active_;
    QHash<QString, QString> fetched_;
    QElapsedTimer lastFetch_;
    QTimer pollTimer_;
    bool liveUpdates_ = false;
    bool polling_ = false;
    bool pollFailing_ = false;
};

} // namespace corvane
