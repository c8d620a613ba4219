/*
 * Gives a view its offer link: the built-in address until a configuration has been loaded, then
 * that configuration's link for the current language. Loading starts when the component is
 * complete and runs detached. The link is worked out on each read, so a language change only has
 * to emit the signal.
 */
#include "app/presentation/ads/freshadoffer.h"

#include "app/text/applanguage.h"
#include "app/text/applanguagescope.h"
#include "base/async.h"
#include "app/presentation/viewbridge.h"
#include "app/services/ads/adconfigservice.h"

namespace corvane {

FreshAdOffer::FreshAdOffer(QObject *parent)
    : QObject(parent)
    , service_(serviceForView<AdConfigService>("FreshAdOffer"))
{
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, &FreshAdOffer::linkChanged);
}

QString FreshAdOffer::link() const
{
    return config_ ? config_->link(appUseRu()) : AdConfig::defaultOfferUrl();
}

void FreshAdOffer::componentComplete()
{
    fireAndForget(load(QPointer<FreshAdOffer>(this), service_));
}

// Static and given a QPointer, so the coroutine never relies on `this`, which may be destroyed
// during the fetch.
QCoro::Task<> FreshAdOffer::load(QPointer<FreshAdOffer> self, std::shared_ptr<AdConfigService> service)
{
    std::optional<AdConfig> config;
    // Without the service the button still offers the built-in address.
    if (service)
        config = co_await service->fetchFresh();
    if (!self)
        co_return;
    self->config_ = config;
    // Set even when no configuration came: ready means the attempt is over. Both fields change
    // before the signals, so handlers read the new state.
    self->ready_ = true;
    Q_EMIT self->linkChanged();
    Q_EMIT self->readyChanged();
}

} // namespace corvane
