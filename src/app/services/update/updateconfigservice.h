#pragma once

#include "app/services/update/updateconfiguistate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace corvane {

class RemoteConfigFetcher;

// Decides from "update_config_key" and the installed version whether an update is required, and
// keeps deciding as live configuration updates arrive until one is. A required update is final
// for the run.
class UpdateConfigService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *configKey = "update_config_key";

    // The installed version text without build number; by default the program's own.
    using VersionSource = std::function<QString()>;

    explicit UpdateConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher, VersionSource installedVersion = {});

    // Only the first call has an effect. Never throws; every failure ends in UpdateConfigNone.
    QCoro::Task<> start();
    bool isStarted() const { return started_; }

    const UpdateConfigUiState &state() const { return state_; }

Q_SIGNALS:
    // On every replacement of the state, also when "none" follows "none".
    void stateChanged();

private:
    void evaluate();
    void setState(UpdateConfigUiState next);
    void settleIfIdle();
    void onConfigUpdated();

    std::shared_ptr<RemoteConfigFetcher> fetcher_;
    VersionSource installedVersion_;
    UpdateConfigUiState state_ = UpdateConfigIdle {};
    bool started_ = false;
};

} // namespace corvane
