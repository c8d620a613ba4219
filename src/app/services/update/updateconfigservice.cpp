/*
 * Fetches the remote configuration, compares its version with the installed one and publishes the
 * result as a state. Two paths lead to evaluate(): the first fetch in start() and each live update
 * that activates. Both write through setState(), which signals the change. Failures are logged and
 * settle on "none", so a broken configuration does not demand an update.
 */
#include "app/services/update/updateconfigservice.h"

#include "app/platform/cloud/cloudremoteconfig.h"
#include "app/platform/packageinfo.h"
#include "base/logservice.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"
#include "app/services/update/appversion.h"

#include <QPointer>

#include <stdexcept>

namespace corvane {

namespace {

// A throw here surfaces in evaluate(), which then settles on "none".
QString programVersion()
{
    const std::optional<PackageInfo> info = PackageInfo::current();
    if (!info)
        throw std::runtime_error("the package information is not available");
    return info->version;
}

} // namespace

UpdateConfigService::UpdateConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher, VersionSource installedVersion)
    : fetcher_(std::move(fetcher))
    , installedVersion_(installedVersion ? std::move(installedVersion) : VersionSource(programVersion))
{ }

QCoro::Task<> UpdateConfigService::start()
{
    if (started_)
        co_return;
    // Set before the first co_await, so a second call made during the fetch returns at once.
    started_ = true;

    // The service may be destroyed while the fetch is awaited; members may be touched afterwards
    // only if `self` is still set.
    QPointer<UpdateConfigService> self(this);
    bool failed = false;
    try {
        CloudRemoteConfig &client = CloudRemoteConfig::instance();
        // Connected before live updates start, so an early signal is not missed.
        connect(&client, &CloudRemoteConfig::configUpdated, this, &UpdateConfigService::onConfigUpdated);
        connect(&client, &CloudRemoteConfig::configUpdateFailed, this, [](const ErrorInfo &error) {
            logger().warning(lc::update, QStringLiteral("Remote Config onConfigUpdated failed"), error);
        });
        client.startLiveUpdates();

        const bool fetched = co_await fetcher_->fetch();
        if (!self)
            co_return;
        if (fetched)
            evaluate();
        else
            settleIfIdle();
    } catch (...) {
        logger().warning(lc::update, QStringLiteral("UpdateConfigService start failed; skipping update check"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
        failed = true;
    }
    if (failed && self)
        settleIfIdle();
}

void UpdateConfigService::onConfigUpdated()
{
    try {
        // When nothing was activated, the current state stands.
        if (CloudRemoteConfig::instance().activate())
            evaluate();
    } catch (...) {
        logger().warning(lc::update, QStringLiteral("Remote Config onConfigUpdated failed"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
}

void UpdateConfigService::evaluate()
{
    // A required update stays for the run; later configurations are not looked at.
    if (std::holds_alternative<UpdateConfigRequired>(state_))
        return;
    try {
        const QString value = CloudRemoteConfig::instance().getString(QString::fromLatin1(configKey));
        if (value.isEmpty()) {
            setState(UpdateConfigNone {});
            return;
        }
        UpdateConfig config = UpdateConfig::fromJson(value);
        const QString installed = installedVersion_();
        // Installed "1.4.0" against "1.5" is older, as 4 < 5. A config without a version never
        // requires an update, since an empty text does not parse.
        if (AppVersion::isOlder(installed, config.version))
            setState(UpdateConfigRequired { std::move(config) });
        else
            setState(UpdateConfigNone {});
    } catch (...) {
        logger().warning(lc::update, QStringLiteral("Failed to parse update_config_key; skipping update check"),
            ErrorInfo::fromCurrentException(), StackTrace::current());
        setState(UpdateConfigNone {});
    }
}

// Leaves a decision alone that a live update made while the fetch was still running.
void UpdateConfigService::settleIfIdle()
{
    if (std::holds_alternative<UpdateConfigIdle>(state_))
        setState(UpdateConfigNone {});
}

void UpdateConfigService::setState(UpdateConfigUiState next)
{
    // Both pointers look into `state_` and `next`, so the comparison has to come before the move.
    const auto *current = std::get_if<UpdateConfigRequired>(&state_);
    const auto *incoming = std::get_if<UpdateConfigRequired>(&next);
    if (current && incoming && current->config.version == incoming->config.version)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

} // namespace corvane
