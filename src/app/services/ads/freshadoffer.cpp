/*
 * Gives QML an offer link backed by a fresh read of the configuration, made once the component is
 * complete. Until load() finishes, or when it yields nothing, link() is the built-in address.
 * Changing the language only picks another text from the configuration already held and reads
 * nothing again.
 */
#include "app/services/ads/freshadoffer.h"

#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/services/ads/adconfigservice.h"

namespace corvane {

FreshAdOffer::FreshAdOffer(QObject *parent)
    : QObject(parent)
{ }

void FreshAdOffer::setUseRu(bool useRu)
{
    if (useRu_ == useRu)
        return;
    useRu_ = useRu;
    Q_EMIT linkChanged();
}

QString FreshAdOffer::link() const
{
    return config_ ? config_->link(useRu_) : AdConfig::defaultOfferUrl();
}

void FreshAdOffer::componentComplete()
{
    fireAndForget(load(QPointer<FreshAdOffer>(this)));
}

QCoro::Task<> FreshAdOffer::load(QPointer<FreshAdOffer> self)
{
    std::optional<AdConfig> config;
    // Without the service (a failed start-up) the button still offers the built-in address.
    if (services().isRegistered<AdConfigService>()) {
        const std::shared_ptr<AdConfigService> service = services().get<AdConfigService>();
        config = co_await service->fetchFresh();
    }
    // The object may be destroyed while the fetch is pending; the QPointer is then null and
    // nothing is touched.
    if (!self)
        co_return;
    // Both fields are set before either signal, so a handler of linkChanged already sees the final
    // ready state.
    self->config_ = config;
    self->ready_ = true;
    Q_EMIT self->linkChanged();
    Q_EMIT self->readyChanged();
}

} // namespace corvane
