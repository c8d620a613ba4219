/*
 * Reads the button's remote configuration under a time limit and turns the outcome into one of the
 * states of AdConfigUiState. start() goes through fetchFresh(), which runs read() against the
 * limit and turns a time-out or an exception into a logged warning and an empty result. Only
 * start() writes the state; title() and link() fall back to the built-in values unless that state
 * is AdConfigLoaded.
 */
#include "app/services/ads/adconfigservice.h"

#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/platform/cloud/cloudremoteconfig.h"
#include "base/logservice.h"
#include "app/services/remoteconfig/remoteconfigfetcher.h"

#include <QPointer>

namespace corvane {

AdConfigService::AdConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher, std::chrono::milliseconds limit)
    : fetcher_(std::move(fetcher))
    , limit_(limit)
{ }

QCoro::Task<> AdConfigService::start(std::shared_ptr<OnceEvent> after)
{
    if (started_)
        co_return;
    // Set before the first suspension, so a second call made while the read is still pending
    // returns at once.
    started_ = true;
    QPointer<AdConfigService> self(this);
    const std::optional<AdConfig> config = co_await fetchFresh(std::move(after));
    // The service can be deleted during the wait, so this is checked before the state is written
    // and the signal sent.
    if (!self)
        co_return;
    if (!config)
        state_ = AdConfigDefault {};
    else if (config->show)
        state_ = AdConfigLoaded { *config };
    else
        state_ = AdConfigHidden {};
    Q_EMIT stateChanged();
}

QCoro::Task<std::optional<AdConfig>> AdConfigService::fetchFresh(std::shared_ptr<OnceEvent> after)
{
    OptError failure;
    OptStack failureStack;
    std::optional<AdConfig> result;
    try {
        // Two levels of optional: the outer one is empty when the limit ran out, the inner one
        // when the read finished without a value. Only the first is a failure; the second gives
        // nullopt with no warning.
        std::optional<std::optional<AdConfig>> outcome = co_await withTimeout(read(fetcher_, std::move(after)), limit_);
        if (outcome)
            result = *outcome;
        else
            failure = ErrorInfo::fromText(
                QStringLiteral("no ad configuration within %1 ms").arg(limit_.count()), QStringLiteral("TimeoutError"));
    } catch (...) {
        failure = ErrorInfo::fromCurrentException();
        failureStack = StackTrace::current();
    }
    if (failure)
        logger().warning(lc::ads, QStringLiteral("Ad config unavailable; using defaults"), failure, failureStack);
    co_return result;
}

QCoro::Task<std::optional<AdConfig>> AdConfigService::read(
    std::shared_ptr<RemoteConfigFetcher> fetcher, std::shared_ptr<OnceEvent> after)
{
    if (after)
        co_await after->wait();
    const bool fetched = co_await fetcher->fetch();
    if (!fetched)
        co_return std::nullopt;
    // An empty value means nothing is configured and ends quietly, whereas malformed JSON throws
    // from fromJson() and is logged by fetchFresh().
    const QString value = CloudRemoteConfig::instance().getString(QString::fromLatin1(configKey));
    if (value.isEmpty())
        co_return std::nullopt;
    co_return AdConfig::fromJson(value);
}

AdConfigService::Status AdConfigService::status() const
{
    // The case numbers are positions in the AdConfigUiState variant, so reordering its
    // alternatives means changing them here too.
    switch (state_.index()) {
    case 0:
        return Loading;
    case 1:
        return Default;
    case 2:
        return Hidden;
    default:
        return Loaded;
    }
}

QString AdConfigService::title(bool useRu) const
{
    if (const auto *loaded = std::get_if<AdConfigLoaded>(&state_))
        return loaded->config.title(useRu);
    return S::getKeyAd();
}

QString AdConfigService::link(bool useRu) const
{
    if (const auto *loaded = std::get_if<AdConfigLoaded>(&state_))
        return loaded->config.link(useRu);
    return AdConfig::defaultOfferUrl();
}

} // namespace corvane
